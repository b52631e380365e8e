# Online document operations: registering, opening and saving a document through the
# server's descriptor road, and their exports.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/online_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/online_document_exports.cpp
)
list(APPEND deps PkgConfig::DV_JSONCPP)
