# Server request descriptors and the answer-code map.
dv_add_gtest(server_api_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_api_test.cpp
             LIBS dv_server)
