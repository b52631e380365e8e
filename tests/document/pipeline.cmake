# The document pipeline and the crypt types served without a device or a plug-in: round
# trips through files and storages, recorded attributes, mark-data key parts, failures.
dv_add_gtest(document_pipeline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_pipeline_test.cpp
  LIBS dv_document dv_container_test_util dv_fake_fault_stream)
# The crypt-type dispatch with the fake crypto plug-ins, and its content read back by the
# independent package checker.
dv_add_gtest(document_crypt_dispatch_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypt_dispatch_test.cpp
  LIBS dv_document dv_container_test_util)
target_include_directories(document_crypt_dispatch_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/crypto)
target_compile_definitions(document_crypt_dispatch_test PRIVATE
                           DV_FAKE_PLUGIN_DIR="${PROJECT_BINARY_DIR}/lib/fake_plugins")
add_dependencies(document_crypt_dispatch_test ${DV_FAKE_CRYPTO_PLUGINS})
# Crypt types 1 and 3 through signed copies of the fake key-distribution SDK and the fake
# U-key middleware.
dv_add_gtest(document_crypt_devices_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypt_devices_test.cpp
  LIBS dv_document dv_container_test_util)
target_include_directories(document_crypt_devices_test PRIVATE
                           ${PROJECT_SOURCE_DIR}/tests/devices ${PROJECT_SOURCE_DIR}/tests/fakes)
target_compile_definitions(document_crypt_devices_test PRIVATE
                           FAKE_KDC_DIR="${PROJECT_BINARY_DIR}/lib/fake_kdc")
target_link_libraries(document_crypt_devices_test PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(document_crypt_devices_test fake_kdc_sdk fake_sof)
