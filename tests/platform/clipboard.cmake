# The clipboard format registry and the host clipboard, driven by the in-memory clipboard.
dv_add_gtest(platform_clipboard_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp
             LIBS dv_platform dv_fake_memory_clipboard)
