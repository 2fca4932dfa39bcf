# The built-in tables as resources of type ZRTABLE: a program built for the build machine writes
# the resource script from mode_tables.h, and the script is compiled into the session layer, so that
# the library and every test program that links the core carry the same tables.
set(table_script_generator ${CMAKE_CURRENT_BINARY_DIR}/table_resource_script_host)
set(table_script ${CMAKE_CURRENT_BINARY_DIR}/table_resources.rc)
add_custom_command(
  OUTPUT ${table_script_generator}
  COMMAND ${BANDOUT_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror
          -I${CMAKE_CURRENT_SOURCE_DIR}/tables -I${PROJECT_SOURCE_DIR}/include
          ${CMAKE_CURRENT_SOURCE_DIR}/tables/table_resource_script.cpp -o ${table_script_generator}
  DEPENDS tables/table_resource_script.cpp tables/mode_tables.h ${PROJECT_SOURCE_DIR}/include/bandout.h
  COMMENT "Building the table resource script generator for the build machine"
  VERBATIM)
add_custom_command(
  OUTPUT ${table_script}
  COMMAND ${table_script_generator} ${table_script}
  DEPENDS ${table_script_generator}
  COMMENT "Writing the table resources from mode_tables.h"
  VERBATIM)
target_sources(bandout_session PRIVATE ${table_script})
