# Stream and lock-bytes objects, file and URL streams, the loader helpers and the stream
# exports.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/dyn_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_on_hglobal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_stream.cpp
)
