# The update exports against the scripted server, on documents made and registered through
# the exports.
dv_add_gtest(server_document_update_exports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_update_exports_test.cpp
  LIBS dv_server dv_fake_server dv_container_test_util)
target_include_directories(server_document_update_exports_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
