# The shared pieces of the library's streams.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/stream_base.cpp
)
