# The process ends cleanly while a vendor library's own thread still calls back: a helper
# program brings up each binding over the threaded stand-in, and the test runs it again and
# again from a copy in a folder of its own.
add_executable(devices_vendor_exit_child ${CMAKE_CURRENT_LIST_DIR}/vendor_exit_child.cpp)
target_link_libraries(devices_vendor_exit_child PRIVATE dv_devices ${CMAKE_DL_LIBS})
set_target_properties(devices_vendor_exit_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                      ${PROJECT_BINARY_DIR}/lib/vendor_exit)
dv_add_gtest(devices_vendor_exit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/vendor_exit_test.cpp
             LIBS dv_devices)
target_compile_definitions(devices_vendor_exit_test PRIVATE
  VENDOR_EXIT_CHILD="$<TARGET_FILE:devices_vendor_exit_child>"
  THREADED_VENDOR="$<TARGET_FILE:threaded_vendor>")
add_dependencies(devices_vendor_exit_test devices_vendor_exit_child threaded_vendor)
