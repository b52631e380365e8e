# The classification-mark workflow against the scripted server, on documents made and
# registered through the exports.
dv_add_gtest(server_mark_operations_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mark_operations_test.cpp
  LIBS dv_server dv_fake_server dv_container_test_util)
target_include_directories(server_mark_operations_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
