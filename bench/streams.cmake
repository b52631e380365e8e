# streambench: the in-memory stream against memcpy.
add_executable(streambench ${CMAKE_CURRENT_LIST_DIR}/stream_bench.cpp)
target_link_libraries(streambench PRIVATE dv_foundation)
