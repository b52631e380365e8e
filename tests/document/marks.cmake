# Classification-mark data: storage in the metadata (through a real container as well),
# the rules that derive new mark data, and the exported getters.
dv_add_gtest(document_mark_data_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mark_data_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mark_rules_test.cpp
  LIBS dv_document dv_container_test_util dv_fake_fault_stream)
