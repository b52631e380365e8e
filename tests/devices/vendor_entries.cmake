# The entry-point tables of the vendor bindings, resolved against the program's own names.
dv_add_gtest(devices_vendor_entries_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/vendor_entries_test.cpp LIBS dv_devices)
target_link_libraries(devices_vendor_entries_test PRIVATE ${CMAKE_DL_LIBS})
