# The in-memory stream and lock bytes, which need nothing beyond the platform layer.
dv_add_gtest(memory_stream_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fast_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lock_bytes_test.cpp
  LIBS dv_foundation dv_fake_fault_stream)
