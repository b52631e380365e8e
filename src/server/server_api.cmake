# Descriptors of server requests and the map of the server's answer codes.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/server_api.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
