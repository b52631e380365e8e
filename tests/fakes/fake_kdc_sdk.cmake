# The fake key-distribution SDK, and variants that each lack one of the 24 names (by
# position: the first, a never-called one, the buffer release and the last). They land in
# lib/fake_kdc/; the tests copy one beside a test folder and sign the copy.
foreach(variant "" 1 2 5 24)
  if(variant STREQUAL "")
    set(name fake_kdc_sdk)
  else()
    set(name fake_kdc_sdk_without_${variant})
  endif()
  add_library(${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/kdc/fake_kdc_sdk.cpp)
  target_link_libraries(${name} PRIVATE dv_options)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  if(NOT variant STREQUAL "")
    target_compile_definitions(${name} PRIVATE FAKE_KDC_OMIT=${variant})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                        ${PROJECT_BINARY_DIR}/lib/fake_kdc)
endforeach()
