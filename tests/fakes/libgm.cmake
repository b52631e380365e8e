# The fake SM9 library, beside the test programs where the binding looks for it, and a
# variant that lacks one of the five names.
foreach(variant gm gm_partial)
  add_library(fake_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_gm.cpp)
  target_link_libraries(fake_${variant} PRIVATE dv_options)
  set_target_properties(fake_${variant} PROPERTIES
    OUTPUT_NAME ${variant}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()
target_compile_definitions(fake_gm_partial PRIVATE FAKE_GM_WITHOUT_FREE_KEY)
