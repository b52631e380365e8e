# Document media, the stream helpers, exact reads and writes, and the opening of media as
# storages.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/exact_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_open.cpp
)
