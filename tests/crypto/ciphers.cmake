# Tests of the package encryption, the string-key ciphers, the stream encryptors, DES and
# the crypto plug-in host.
dv_add_gtest(crypto_cipher_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cipher_deployment_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cipher_fault_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto_plugin_host_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/des_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/package_checker_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/package_encryptor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_encryptor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_key_cipher_test.cpp
  LIBS dv_crypto dv_fake_fault_stream)
target_compile_definitions(crypto_cipher_tests PRIVATE
  DV_FAKE_PLUGIN_DIR="${PROJECT_BINARY_DIR}/lib/fake_plugins")
add_dependencies(crypto_cipher_tests ${DV_FAKE_CRYPTO_PLUGINS})
