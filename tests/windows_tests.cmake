# The Windows programs of the suite beyond the unit tests, run under Wine: a host that loads the
# DLLs by path, the fixed job's stream compared with the Linux library's, and the build checks.
include(windows_build_checks.cmake)

add_executable(windows_host_test windows_host_test.cpp)
target_link_libraries(windows_host_test PRIVATE bandout_mode_tables bandout_host)
target_link_libraries(windows_host_test PRIVATE stream_reader GTest::gtest_main)
project_warnings(windows_host_test)
# The host finds the DLLs beside itself, as a driver host finds its modules.
add_custom_command(TARGET windows_host_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:bandout> $<TARGET_FILE:tonecal>
          $<TARGET_FILE_DIR:windows_host_test>)
add_dependencies(windows_host_test bandout tonecal)
# The calibration host runs once tonecal exports ZRCalibration (its module-definition file in use).
get_target_property(tonecal_functions tonecal EXPORTED_FUNCTIONS)
if(tonecal_functions)
  set(host_filter "*")
else()
  set(host_filter "-HostCalibration.*")
endif()
add_test(NAME windows_host_test COMMAND windows_host_test --gtest_filter=${host_filter})

# The Linux build of the same sources (./build.sh test makes it): its fixed job stream must be the
# one the Windows library hands out, byte for byte.
set(BANDOUT_LINUX_BUILD_DIR "" CACHE PATH "Linux build directory whose fixed job stream is compared")
if(BANDOUT_LINUX_BUILD_DIR)
  add_test(NAME fixed_job_stream_matches_linux
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/compare_streams.sh
            ${BANDOUT_LINUX_BUILD_DIR}/tests/fixed_job_stream ${BANDOUT_LINUX_BUILD_DIR}/output/libbandout.so
            ${CMAKE_CURRENT_BINARY_DIR}/fixed_job.stream)
  set_tests_properties(fixed_job_stream_matches_linux PROPERTIES FIXTURES_REQUIRED fixed_job_stream)
endif()
