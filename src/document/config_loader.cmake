# The configuration loader and the private-key exports.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/config_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_key_exports.cpp
)
