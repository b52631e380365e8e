# Tests of document types, templates and the container model.
dv_add_gtest(container_doc_types_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_types_test.cpp
             LIBS dv_container)
dv_add_gtest(container_transform_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/transform_test.cpp
             LIBS dv_container dv_fake_stub_storage)
dv_add_gtest(container_rights_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rights_test.cpp
             LIBS dv_container)
dv_add_gtest(container_security_document_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/security_document_test.cpp
             LIBS dv_container dv_fake_stub_storage dv_fake_fault_stream)
dv_add_gtest(container_permissions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/permissions_test.cpp
             LIBS dv_container)
