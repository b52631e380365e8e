# Outward documents: the argument rules and the enciphered detail (checked with the openssl
# command line), and the two exports through files read back by an independent reader.
dv_add_gtest(document_outward_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/outward_documents_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/outward_exports_test.cpp
  LIBS dv_document dv_container_test_util)
