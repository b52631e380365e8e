# Document media and the stream helpers.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/medium_helpers.cpp
)
