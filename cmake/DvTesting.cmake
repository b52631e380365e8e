include(GoogleTest)

# One test executable; every test runs in a process of its own because the library's
# configuration, log and key lists are process-wide.
#   dv_add_gtest(name SOURCES a_test.cpp LIBS dv_foundation)
function(dv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} dv_test_support GTest::gtest GTest::gmock
                        GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "DV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
