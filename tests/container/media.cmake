# The media helpers that need only streams, and the exact reads and writes.
dv_add_gtest(media_stream_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cipher_signature_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/exact_io_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/stream_helpers_test.cpp
  LIBS dv_container dv_fake_fault_stream dv_container_test_util)

# Opening media as storages, over the compound-file engine.
dv_add_gtest(media_storage_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_open_test.cpp
  LIBS dv_container dv_fake_fault_stream)
