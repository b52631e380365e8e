# The permission exports and the offline key bundle against the scripted server; bundles
# are also deciphered with the openssl command line.
dv_add_gtest(server_permission_exports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/permission_exports_test.cpp
  LIBS dv_server dv_fake_server)
target_include_directories(server_permission_exports_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
