# Classification-mark data: storage in the metadata (through a real container as well),
# the rules that derive new mark data, and the exported getters.
dv_add_gtest(document_mark_data_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mark_data_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mark_rules_test.cpp
  LIBS dv_document dv_container_test_util dv_fake_fault_stream)
# The crypt type of marked documents, through a fake crypto plug-in of negative kinds.
dv_add_gtest(document_mark_crypt_type_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mark_crypt_type_test.cpp
  LIBS dv_document dv_container_test_util)
target_include_directories(document_mark_crypt_type_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/crypto)
target_compile_definitions(document_mark_crypt_type_test PRIVATE
                           DV_FAKE_PLUGIN_DIR="${PROJECT_BINARY_DIR}/lib/fake_plugins")
add_dependencies(document_mark_crypt_type_test ${DV_FAKE_CRYPTO_PLUGINS})
