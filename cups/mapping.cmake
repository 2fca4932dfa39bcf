# The filter's reading of a page header (the PPD's conventions on the hosts' raster rule), as a
# library of its own: the filter and the PPD generator link it, and the fuzz targets (whose build
# leaves the programs out) include this file to build it too.
find_package(Cups REQUIRED)
add_library(cups_mapping STATIC ${PROJECT_SOURCE_DIR}/cups/header_mapping.cpp)
target_include_directories(cups_mapping PUBLIC ${PROJECT_SOURCE_DIR}/cups)
target_link_libraries(cups_mapping PUBLIC host_raster bandout_mode_tables Cups::Cups)
project_warnings(cups_mapping)
