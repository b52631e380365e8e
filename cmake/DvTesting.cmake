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

# A test program of the process-wide state reached from several threads. Besides joining
# the suite it belongs to the target dv_thread_tests, which the ThreadSanitizer build of
# CI builds alone; its test names carry "Threads", which that build's ctest filter selects.
#   dv_add_thread_test(name SOURCES a_threads_test.cpp LIBS dv_foundation)
if(NOT TARGET dv_thread_tests)
  add_custom_target(dv_thread_tests)
endif()
function(dv_add_thread_test name)
  dv_add_gtest(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Threads::Threads)
  add_dependencies(dv_thread_tests ${name})
endfunction()
