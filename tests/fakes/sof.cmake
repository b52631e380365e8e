# The fake U-key middleware, and a variant that lacks SOF_ValidateCert. The tests copy and
# sign the one they load.
foreach(variant sof sof_partial)
  add_library(fake_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_sof.cpp)
  target_link_libraries(fake_${variant} PRIVATE dv_options PkgConfig::DV_OPENSSL Threads::Threads)
  target_include_directories(fake_${variant} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(fake_${variant} PROPERTIES
    OUTPUT_NAME fake_${variant}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()
target_compile_definitions(fake_sof_partial PRIVATE FAKE_SOF_WITHOUT_VALIDATE_CERT)
