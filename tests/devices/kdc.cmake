# Key-distribution client and SDK binding, driven by signed copies of the fake SDK.
foreach(test kdc_crypt_client kdc_sdk_lib)
  dv_add_gtest(devices_${test}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}_test.cpp
               LIBS dv_devices)
  target_include_directories(devices_${test}_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/fakes)
  target_compile_definitions(devices_${test}_test PRIVATE
                             FAKE_KDC_DIR="${PROJECT_BINARY_DIR}/lib/fake_kdc")
  target_link_libraries(devices_${test}_test PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(devices_${test}_test fake_kdc_sdk fake_kdc_sdk_without_1
                   fake_kdc_sdk_without_2 fake_kdc_sdk_without_5 fake_kdc_sdk_without_24)
endforeach()
