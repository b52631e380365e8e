# The seek arithmetic that the library's streams share.
dv_add_gtest(stream_base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_base_test.cpp
  LIBS dv_platform)
