# Connections: the connection object, sign-in, session binding and the handle exports.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/server_connection.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
