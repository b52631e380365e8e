# The in-memory stream and lock bytes, which need nothing beyond the platform layer.
dv_add_gtest(memory_stream_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fast_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lock_bytes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/out_of_memory_test.cpp
  LIBS dv_foundation dv_fake_fault_stream)

# File and URL streams (against a server on 127.0.0.1), the loader helpers and the exports.
dv_add_gtest(file_stream_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/file_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_stream_test.cpp
  LIBS dv_foundation dv_fake_fault_stream dv_fake_server)
