# Helpers of the key-distribution client and the detached start of its service program.
dv_add_gtest(devices_kdc_helpers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdc_helpers_test.cpp
             LIBS dv_devices)
dv_add_gtest(devices_detached_process_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/detached_process_test.cpp LIBS dv_devices)
