# The access-key signature and the verification headers, checked with openssl and Python.
dv_add_gtest(server_signing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/request_signature_test.cpp
  LIBS dv_server dv_fake_server)
