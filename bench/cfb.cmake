# cfbbench: a 256 MiB stream written into a new compound file and read back in 1 MiB
# pieces, beside `gsf cat` of the same file.
add_executable(cfbbench ${CMAKE_CURRENT_LIST_DIR}/cfb_bench.cpp)
target_link_libraries(cfbbench PRIVATE dv_platform)
