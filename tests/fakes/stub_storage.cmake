# A storage that does nothing and an IUnknown that offers nothing else, for tests that
# hand parts around.
add_library(dv_fake_stub_storage STATIC ${CMAKE_CURRENT_LIST_DIR}/stub_storage.cpp)
target_link_libraries(dv_fake_stub_storage PUBLIC dv_platform)
target_include_directories(dv_fake_stub_storage PUBLIC ${PROJECT_SOURCE_DIR}/tests)
