# PEM key reader, private-key store, golden-key decryption and request signature.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/golden_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pem_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_key_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsa_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure_buffer.cpp
)
