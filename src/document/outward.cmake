# Outward documents: the argument rules, the enciphered outward detail and the two exports.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/outward_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outward_exports.cpp
)
list(APPEND deps PkgConfig::DV_JSONCPP)
