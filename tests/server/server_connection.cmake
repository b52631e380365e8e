# Connections, sign-in and session binding through the exports, against the scripted server.
dv_add_gtest(server_connection_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_connection_test.cpp
  LIBS dv_server dv_fake_server)
target_include_directories(server_connection_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
