# Large anonymous memory for bulk buffers.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/bulk_memory.cpp
)
