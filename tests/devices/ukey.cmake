# The U-key middleware binding and the USB-key manager, driven by a signed copy of the fake
# middleware; cipher streams are read back with Python's cryptography package.
foreach(test sof_lib ukey_manager ukey_records)
  dv_add_gtest(devices_${test}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}_test.cpp
               LIBS dv_devices dv_fake_fault_stream)
  target_link_libraries(devices_${test}_test PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(devices_${test}_test fake_sof fake_sof_partial)
endforeach()
