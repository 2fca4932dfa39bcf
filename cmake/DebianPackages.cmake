# Debian packages made with CPack from a build configured for /usr (the release presets):
#   cpack --config BUILD/CPackConfig.cmake -B DIR        (scripts/check-packages.sh does it)
# One package per install component (Install.cmake). Their dependencies on other packages come from
# dpkg-shlibdeps; the dependency on libbandout0 of exactly this version from the components'. The
# Debian revision is the one of the top entry of packaging/changelog, whose version must be the
# project's.
file(STRINGS packaging/changelog top_entry LIMIT_COUNT 1)
if(NOT top_entry MATCHES "^bandout \\(([^)-]+)-([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog: no \"bandout (VERSION-REVISION)\" in its first line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for this version")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

set(BANDOUT_PACKAGE_MAINTAINER "bandout maintainers <maintainers@bandout.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bandout)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libs dev driver tools)
if(TARGET bandout_app)
  list(APPEND CPACK_COMPONENTS_ALL app)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE bandout)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BANDOUT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds the libraries the programs link, which no installed package holds yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/output ${PROJECT_BINARY_DIR}/calibration)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libbandout${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBS_DESCRIPTION "raster output and calibration libraries for colour inkjet printers
libbandout turns the raster lines of a page into the command stream of a colour
inkjet printer: bands, run-length coded raster blocks, raster skips, ternary
packing and the split of planes into dark and light inks. libtonecal keeps
calibrated copies of the printer driver's table database.")
# ldconfig runs once after every package that touched the libraries is installed or removed.
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
# DEBIAN/shlibs: what a package built against the libraries comes to depend on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbandout-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS libs)
set(CPACK_DEBIAN_DEV_DESCRIPTION "raster output and calibration libraries for inkjet printers (development)
The C headers bandout.h and tonecal.h, the links to link against libbandout and
libtonecal, the CMake package (find_package(bandout CONFIG): bandout::bandout
and bandout::tonecal) and the pkg-config files bandout.pc and tonecal.pc.")

set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME printer-driver-bandout)
set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION text)
set(CPACK_COMPONENT_DRIVER_DEPENDS libs)
# What turns documents into the CUPS raster the filter reads.
set(CPACK_DEBIAN_DRIVER_PACKAGE_RECOMMENDS cups-filters)
set(CPACK_DEBIAN_DRIVER_DESCRIPTION "CUPS printer driver for colour inkjet printers
The CUPS filter rastertobandout, which turns CUPS raster into the printer's
command stream through libbandout, and the PPD (bandout.ppd) whose choices of
resolution, print quality, media type and paper feed are the printer's modes.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME bandout-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS libs)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line programs for the bandout and tonecal libraries
bandout lists the printer's modes, renders pictures or a test page into a
printer stream and decodes a stream back into pictures. tonecal makes and
inspects calibrated copies of a table database and their index files.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME bandout-printer-app)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION net)
set(CPACK_COMPONENT_APP_DEPENDS libs)
# avahi's daemon announces the printers on the network and finds dnssd:// devices; USB needs
# nothing beyond the libraries (libusb comes with PAPPL) and udev.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS avahi-daemon)
# CPack makes no maintainer scripts: these make the service's folders, enable, start and stop the
# unit, and remove what the service made on purge.
set(CPACK_DEBIAN_APP_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/app/postinst ${PROJECT_SOURCE_DIR}/packaging/app/prerm
  ${PROJECT_SOURCE_DIR}/packaging/app/postrm)
set(CPACK_DEBIAN_APP_DESCRIPTION "IPP Everywhere printer application for colour inkjet printers
bandout-app presents the printers as IPP Everywhere printers, so that
driverless print queues, print dialogs and phones print to them with no driver
of their own. It takes PDF, PNG, JPEG, PWG and Apple raster and prints through
libbandout to USB, network (socket, DNS-SD) and file devices. A systemd
service runs it as lp, confined to its own folders.")

# Every package carries the copyright and the changelog in /usr/share/doc/<package>, which a plain
# installation does without.
gzip_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
