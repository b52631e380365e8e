# The server object's two roads against the scripted server on 127.0.0.1.
dv_add_gtest(server_online_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_server_test.cpp
  LIBS dv_server dv_fake_server)
target_include_directories(server_online_server_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
