# Tests of the package encryption, the string-key ciphers, the stream encryptors, DES and
# the crypto plug-in host.
dv_add_gtest(crypto_cipher_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/package_encryptor_test.cpp
  LIBS dv_crypto)
