# The compound-file engine.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/docfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docfile_flush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docfile_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enumerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_lock_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sector_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
)
