# The exports of each library are listed once, in its module-definition file (output/bandout.def,
# calibration/tonecal.def). Windows builds hand that file to the linker (Windows.cmake); ELF builds
# make a version script of it, which exports exactly those names under one version node and hides
# the rest. A host linked against the library then records the node it needs, and a listed name
# the code no longer defines stops the link (--no-undefined-version) instead of going unnoticed.

# The names under EXPORTS in a module-definition file.
function(read_definition_exports definition_file result)
  file(STRINGS "${definition_file}" lines)
  set(names)
  set(in_exports OFF)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(in_exports ON)
    elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${definition_file}")
  set(${result} ${names} PARENT_SCOPE)
endfunction()

# elf_exports(target definition_file node [name-or-pattern...]): the further names are exported
# under the same node, for what the module-definition file cannot say (data symbols).
function(elf_exports target definition_file node)
  get_filename_component(definition_file "${definition_file}" ABSOLUTE)
  read_definition_exports("${definition_file}" names)
  list(APPEND names ${ARGN})
  list(JOIN names ";\n    " global)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(CONFIGURE OUTPUT "${script}" CONTENT "${node} {\n  global:\n    ${global};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined-version")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
