# cipherbench: the package and SM4 stream encryptors against OpenSSL's EVP.
add_executable(cipherbench ${CMAKE_CURRENT_LIST_DIR}/cipher_bench.cpp)
target_link_libraries(cipherbench PRIVATE dv_crypto)
