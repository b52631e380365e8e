# Connections made current and released on many threads, with the key-distribution client
# working through the current one.
dv_add_thread_test(server_connection_threads_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_connection_threads_test.cpp
                   LIBS dv_server dv_fake_server)
target_include_directories(server_connection_threads_test PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tests/fakes)
target_compile_definitions(server_connection_threads_test PRIVATE
                           FAKE_KDC_DIR="${PROJECT_BINARY_DIR}/lib/fake_kdc")
target_link_libraries(server_connection_threads_test PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(server_connection_threads_test fake_kdc_sdk)
