# The document pipeline and the crypt types served without a device or a plug-in: round
# trips through files and storages, recorded attributes, mark-data key parts, failures.
dv_add_gtest(document_pipeline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_pipeline_test.cpp
  LIBS dv_document dv_container_test_util dv_fake_fault_stream)
