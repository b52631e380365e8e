# Signer names of vendor files, from detached CMS signatures checked with OpenSSL.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/file_signer.cpp)
list(APPEND deps PkgConfig::DV_OPENSSL)
