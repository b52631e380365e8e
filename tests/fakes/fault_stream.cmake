# A stream with fault injection, for the error paths of every layer's tests.
add_library(dv_fake_fault_stream STATIC ${CMAKE_CURRENT_LIST_DIR}/fault_stream.cpp)
target_link_libraries(dv_fake_fault_stream PUBLIC dv_platform)
target_include_directories(dv_fake_fault_stream PUBLIC ${PROJECT_SOURCE_DIR}/tests)
