# The file readers of the programs, as libraries of their own: the programs link them, the tests
# drive them with damaged input, and the fuzz targets (whose build leaves the programs out) include
# this file to build them too.
if(NOT TARGET PkgConfig::LIBPNG)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
endif()

# The image readers of `bandout render`: PNG and the PNM family, into pages to print.
add_library(bandout_image_input STATIC ${PROJECT_SOURCE_DIR}/tools/bandout/image_input.cpp)
target_include_directories(bandout_image_input PUBLIC ${PROJECT_SOURCE_DIR}/tools/bandout)
target_link_libraries(bandout_image_input PUBLIC render PRIVATE PkgConfig::LIBPNG)
project_warnings(bandout_image_input)

# The file readers and writers of the tonecal program, and the report of `tonecal inspect`.
add_library(tonecal_tool_support STATIC
  ${PROJECT_SOURCE_DIR}/tools/tonecal/index_reader.cpp
  ${PROJECT_SOURCE_DIR}/tools/tonecal/target_snapshot.cpp
  ${PROJECT_SOURCE_DIR}/tools/tonecal/curve_plot.cpp
  ${PROJECT_SOURCE_DIR}/tools/tonecal/inspect_report.cpp
  ${PROJECT_SOURCE_DIR}/tools/tonecal/sample_database.cpp
)
target_include_directories(tonecal_tool_support PUBLIC ${PROJECT_SOURCE_DIR}/tools/tonecal)
target_link_libraries(tonecal_tool_support PUBLIC database_reader tonecal_paths tonecal_builtin_tables database_builder printer_tables)
project_warnings(tonecal_tool_support)
