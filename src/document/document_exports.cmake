# The document exports: creating, opening, checking, writing and closing documents, their
# plain export (through a connection or a golden-key ticket), their properties, the
# template folder, the MAC address and the USB key.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/document_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plain_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_exports.cpp
)
