# The copy of a handle that a failed rewrite of its content puts back: each scope taken,
# changed, put back or kept.
dv_add_gtest(document_snapshot_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_snapshot_test.cpp
  LIBS dv_document dv_container_test_util)
