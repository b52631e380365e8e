# The classification-mark workflow against the server and its exports.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/mark_arguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mark_operations.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
