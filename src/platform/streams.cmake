# The stream on global memory.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/hglobal_stream.cpp
)
