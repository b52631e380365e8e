# The server object: base URLs, the two request roads, the server-id and time headers.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/online_server.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP PkgConfig::DV_CURL)
