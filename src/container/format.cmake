# The protected container: its records, writer, reader and the document handle.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/container_records.cpp
)
