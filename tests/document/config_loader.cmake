# The configuration loader and the private-key exports.
dv_add_gtest(document_config_loader_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/config_loader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/private_key_exports_test.cpp
  LIBS dv_document)
add_dependencies(document_config_loader_test fake_gm)
target_link_libraries(document_config_loader_test PRIVATE ${CMAKE_DL_LIBS})
