# Client of the key-distribution service: the SDK binding, the server binding that the
# server client installs, and the client itself.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/detached_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kdc_crypt_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kdc_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kdc_sdk_lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kdc_server_binding.cpp
)
list(APPEND deps PkgConfig::DV_JSONCPP)
