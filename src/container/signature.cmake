# The cipher signature and the tap that computes it while a stream is written.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/cipher_signature.cpp
)
list(APPEND deps PkgConfig::DV_OPENSSL)
