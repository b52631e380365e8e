# docbench: protecting and opening a document through the exports, file to file, beside
# OpenSSL's AES-128-CBC over the same files, with each operation's peak memory.
add_executable(docbench ${CMAKE_CURRENT_LIST_DIR}/docbench.cpp)
target_link_libraries(docbench PRIVATE dvsecdoc dv_options PkgConfig::DV_OPENSSL)
