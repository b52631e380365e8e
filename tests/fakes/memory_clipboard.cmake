# An in-memory clipboard with fault injection, installed while it lives.
add_library(dv_fake_memory_clipboard STATIC ${CMAKE_CURRENT_LIST_DIR}/memory_clipboard.cpp)
target_link_libraries(dv_fake_memory_clipboard PUBLIC dv_platform)
target_include_directories(dv_fake_memory_clipboard PUBLIC ${PROJECT_SOURCE_DIR}/tests)
