# The scripted HTTP and HTTPS server on 127.0.0.1 that stands in for the document-security
# server and for download sources.
pkg_check_modules(DV_TEST_LIBSSL IMPORTED_TARGET libssl)
if(NOT DV_TEST_LIBSSL_FOUND)
  message(FATAL_ERROR "libssl not found: install the Debian package libssl-dev "
                      "(scripts/install-deps.sh installs every dependency)")
endif()
add_library(dv_fake_server STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp)
target_link_libraries(dv_fake_server PUBLIC dv_options Threads::Threads PkgConfig::DV_TEST_LIBSSL)
target_include_directories(dv_fake_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
