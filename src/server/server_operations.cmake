# The server object's request operations: argument tests, request bodies, answer reading.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/server_operations.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
