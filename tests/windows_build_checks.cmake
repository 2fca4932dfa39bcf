# Checks of a Windows build that need no program to run: the interface's layouts and calling
# convention at compile time, and the export tables of the DLLs.
add_executable(abi_layout_check abi_layout_check.cpp)
target_include_directories(abi_layout_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
project_warnings(abi_layout_check)

find_program(BANDOUT_OBJDUMP NAMES ${MINGW_TRIPLET}-objdump objdump REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(stdcall_option --stdcall)
endif()
foreach(library bandout tonecal)
  get_target_property(functions ${library} EXPORTED_FUNCTIONS)
  if(functions)
    add_test(NAME ${library}_dll_exports
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_exports.sh ${BANDOUT_OBJDUMP} $<TARGET_FILE:${library}>
              ${stdcall_option} ${functions})
  endif()
endforeach()
