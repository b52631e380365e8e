# The key-distribution client's binding to the current connection, through a signed copy
# of the fake SDK and the scripted server.
dv_add_gtest(server_kdc_binding_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_kdc_binding_test.cpp
  LIBS dv_server dv_fake_server)
target_include_directories(server_kdc_binding_test PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tests/fakes)
target_compile_definitions(server_kdc_binding_test PRIVATE
                           FAKE_KDC_DIR="${PROJECT_BINARY_DIR}/lib/fake_kdc")
target_link_libraries(server_kdc_binding_test PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(server_kdc_binding_test fake_kdc_sdk)
