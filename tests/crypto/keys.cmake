# PEM reader, private-key store, golden-key tickets and request signature.
dv_add_gtest(crypto_keys_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/golden_key_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pem_reader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/private_key_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rsa_signature_test.cpp
  LIBS dv_crypto)
