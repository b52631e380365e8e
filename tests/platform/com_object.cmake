# The count and QueryInterface of the library's COM-style objects.
dv_add_gtest(com_object_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/com_object_test.cpp
  LIBS dv_platform)
