# What the Windows builds (MinGW-w64) add: self-contained binaries, export tables from
# module-definition files, and the built-in tables of bandout as resources.

# No runtime DLLs of the compiler beside ours: the C++ runtime and threads are linked in.
add_link_options(-static)

# The library exports what its module-definition file lists, under exactly those names. On 32-bit
# builds the functions are __stdcall (OutputOpen@4 to the linker); stdcall fix-up binds each
# undecorated name of the file to its decorated symbol, and the export keeps the undecorated name.
function(windows_exports target definition_file)
  get_filename_component(definition_file "${definition_file}" ABSOLUTE)
  target_sources(${target} PRIVATE ${definition_file})
  target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  read_definition_exports("${definition_file}" names)
  set_target_properties(${target} PROPERTIES EXPORTED_FUNCTIONS "${names}")
endfunction()

# A library without a module-definition file exports nothing (rather than every symbol, which is
# what the linker does when nothing is marked).
function(windows_no_exports target)
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
endfunction()

# The program that writes the resource script of the built-in tables runs on the build machine,
# so it is compiled with the build machine's compiler, from the same constant tables.
find_program(BANDOUT_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
