# The exports that replace a document's content and save it on the server.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/document_update_exports.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
