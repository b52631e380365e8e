# The shared JSON writer and reader.
dv_add_gtest(json_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_text_test.cpp
             LIBS dv_foundation)
