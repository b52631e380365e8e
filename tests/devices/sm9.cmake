# SM9 library binding, driven by the fake libgm.so beside the test program.
dv_add_gtest(devices_sm9_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sm9_lib_test.cpp LIBS dv_devices)
add_dependencies(devices_sm9_test fake_gm fake_gm_partial)
target_link_libraries(devices_sm9_test PRIVATE ${CMAKE_DL_LIBS})
