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

# The templates are real documents of their kinds that carry the protection notice.
add_test(NAME container_templates_hold_main_streams
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_templates.py
                 ${PROJECT_SOURCE_DIR}/templates)

# The templates read through our compound-file engine as olefile reads them.
dv_add_gtest(container_templates_engine_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/templates_engine_test.cpp
             LIBS dv_platform dv_cfb_dump)
