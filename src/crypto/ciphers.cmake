# Package encryption, string-key ciphers, stream encryptors, DES and the crypto plug-in host.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/block_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto_plugin_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_derivation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_encryptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_encryptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_key_cipher.cpp
)
list(APPEND deps PkgConfig::DV_CRYPTOPP PkgConfig::DV_JSONCPP ${CMAKE_DL_LIBS})
