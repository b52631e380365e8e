# The document exports: argument checks, round trips through files, streams and storages,
# non-protected and damaged files, plain exports (golden-key tickets made by Python's
# cryptography package for the test keys), and the USB-key exports through a signed copy of
# the fake U-key middleware.
dv_add_gtest(document_exports_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/document_exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plain_exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_destinations_test.cpp
  LIBS dv_document dv_container_test_util)
target_link_libraries(document_exports_test PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(document_exports_test fake_sof)
