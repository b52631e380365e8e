# The protected container: its records, writer, reader and checks, and the document handle.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/container_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/doc_server_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/security_document_handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staged_file.cpp
)
