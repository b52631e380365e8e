# The built-in test responder that stands in for the server while unit_test_flag is set.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/unit_test_responder.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
