# zeq_add_gtest(NAME SOURCES src... LIBS lib... LABELS tier [label...])
# Every test case is its own ctest test; on Windows the binaries run under Wine
# through the cross-compiling emulator and carry the labels windows and wine
# too. The tier labels: unit (portable logic with fakes, fast), integration
# (real sockets and processes), wine, slow (seconds per case).
function(zeq_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zeq_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(WIN32)
    # Listed under Wine when ctest runs; each case runs in a process of its
    # own, as on Linux.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS "windows;wine;${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
