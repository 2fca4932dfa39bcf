# What an installed tree holds, and how a program finds the libraries in it: through the CMake
# package (find_package(bandout CONFIG) gives bandout::bandout and bandout::tonecal) or the
# pkg-config files bandout.pc and tonecal.pc. Every path in the tree is relative to the tree, so it
# works under whatever prefix it is installed or unpacked. Each file belongs to one component, and
# the Debian packages are cut along them (DebianPackages.cmake):
#   libs    the shared libraries and their SONAME links                    libbandout0
#   dev     headers, .so links, the CMake package, the pkg-config files     libbandout-dev
#   driver  the CUPS filter and the PPD                                     printer-driver-bandout
#   tools   the bandout and tonecal programs                                bandout-tools
#   app     bandout-app, its manual page, systemd unit and udev rule          bandout-printer-app
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BANDOUT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bandout)

# A shared library of the interface, under the same name in the build tree as in the package.
function(install_library target description)
  add_library(bandout::${target} ALIAS ${target})
  install(TARGETS ${target} EXPORT bandoutTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  # pkg-config finds the tree from where the file lies (${pcfiledir}).
  set(pc_name ${target})
  set(pc_description "${description}")
  file(RELATIVE_PATH pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/${target}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

# A program finds the libraries through a run path relative to its own place in the tree.
function(install_program target destination component)
  file(RELATIVE_PATH to_libdir "${CMAKE_INSTALL_PREFIX}/${destination}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  string(REGEX REPLACE "/$" "" to_libdir "${to_libdir}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
endfunction()

# A file installed gzip-compressed, as Debian keeps manual pages and changelogs; made at configure time.
function(gzip_file source output)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${output}" COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

install(FILES include/bandout.h include/tonecal.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT bandoutTargets NAMESPACE bandout:: DESTINATION ${BANDOUT_PACKAGE_DIR} COMPONENT dev)
# Within a major version the libraries keep their interface (the SONAME carries the major version).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bandoutConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/bandoutConfig.cmake ${PROJECT_BINARY_DIR}/bandoutConfigVersion.cmake
  DESTINATION ${BANDOUT_PACKAGE_DIR} COMPONENT dev)
