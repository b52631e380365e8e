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

# A test that loads signed copies of the fake key-distribution SDK, found through
# FAKE_KDC_DIR: the fakes' headers, the loader, and the fakes built before the test (the SDK
# and any named after DEPENDS).
#   dv_use_fake_kdc(name [DEPENDS fake_sof ...])
function(dv_use_fake_kdc name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fakes)
  target_compile_definitions(${name} PRIVATE FAKE_KDC_DIR="${PROJECT_BINARY_DIR}/lib/fake_kdc")
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${name} fake_kdc_sdk ${ARG_DEPENDS})
endfunction()

# A test that loads the fake crypto plug-ins, found through DV_FAKE_PLUGIN_DIR; they are
# built before it.
function(dv_use_fake_plugins name)
  target_compile_definitions(${name} PRIVATE
                             DV_FAKE_PLUGIN_DIR="${PROJECT_BINARY_DIR}/lib/fake_plugins")
  add_dependencies(${name} ${DV_FAKE_CRYPTO_PLUGINS})
endfunction()
