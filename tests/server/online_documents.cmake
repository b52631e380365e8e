# The online document operations and their exports against the scripted server.
dv_add_gtest(server_online_documents_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_documents_test.cpp
  LIBS dv_server dv_fake_server dv_container_test_util)
target_include_directories(server_online_documents_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
