# The stream on global memory.
dv_add_gtest(hglobal_stream_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hglobal_stream_test.cpp
  LIBS dv_platform)
