# The HTTP transport, against the scripted server on 127.0.0.1 (plain and TLS).
dv_add_gtest(server_transport_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_request_test.cpp
  LIBS dv_server dv_fake_server)
