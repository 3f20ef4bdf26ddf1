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
                         TEST_LIST ${name}_TESTS)
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  endif()
  # Labels go on after discovery: gtest_discover_tests flattens list values of
  # its PROPERTIES, so it could give a test only one label.
  set(labels ${ARG_LABELS})
  if(WIN32)
    list(PREPEND labels windows wine)
  endif()
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()
