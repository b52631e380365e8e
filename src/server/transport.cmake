# The HTTP transport of server requests, over libcurl.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
)
