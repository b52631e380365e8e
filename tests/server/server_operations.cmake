# The server object's request operations against the scripted server on 127.0.0.1.
dv_add_gtest(server_operations_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_operations_test.cpp
  LIBS dv_server dv_fake_server)
target_include_directories(server_operations_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
