# The built-in test responder, driven directly through its functions.
dv_add_gtest(server_unit_test_responder_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit_test_responder_test.cpp LIBS dv_server)
