# A vendor library stand-in whose own thread keeps calling back, for the tests of the
# process's exit. It lands in lib/threaded_vendor/; the tests copy it under each vendor's name.
add_library(threaded_vendor MODULE ${CMAKE_CURRENT_LIST_DIR}/exit/threaded_vendor.cpp)
target_link_libraries(threaded_vendor PRIVATE dv_options Threads::Threads)
set_target_properties(threaded_vendor PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                      ${PROJECT_BINARY_DIR}/lib/threaded_vendor)
