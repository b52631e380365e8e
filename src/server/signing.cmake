# The access-key signature and the RSA verification headers of server requests.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/request_signature.cpp
)
