# Signer names of vendor files, checked against certificates made by the openssl command line.
dv_add_gtest(devices_file_signer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_signer_test.cpp
             LIBS dv_devices)
