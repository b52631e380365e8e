# Stream and lock-bytes objects, file and URL streams, the loader helpers and the stream
# exports.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/fast_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_bytes.cpp
)
