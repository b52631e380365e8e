# Compound-file engine: unit tests, the cfbdump tool and the cross-checks against
# independent implementations.
add_library(dv_cfb_dump STATIC ${CMAKE_CURRENT_LIST_DIR}/tree_dump.cpp)
target_link_libraries(dv_cfb_dump PUBLIC dv_platform PkgConfig::DV_OPENSSL)
target_include_directories(dv_cfb_dump PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(cfbdump ${CMAKE_CURRENT_LIST_DIR}/cfbdump.cpp)
target_link_libraries(cfbdump PRIVATE dv_cfb_dump)

add_library(dv_cfb_test_util STATIC ${CMAKE_CURRENT_LIST_DIR}/cfb_test_util.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/handmade_images.cpp)
target_link_libraries(dv_cfb_test_util PUBLIC dv_cfb_dump dv_test_support)
target_include_directories(dv_cfb_test_util PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)

dv_add_gtest(cfb_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_test.cpp ${CMAKE_CURRENT_LIST_DIR}/corrupt_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/handmade_layout_test.cpp ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
  LIBS dv_cfb_test_util)

dv_add_gtest(cfb_crosscheck_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crosscheck_test.cpp
  LIBS dv_cfb_test_util)
target_compile_definitions(cfb_crosscheck_tests PRIVATE DV_CFBDUMP_PATH="$<TARGET_FILE:cfbdump>")
add_dependencies(cfb_crosscheck_tests cfbdump)
