# Protected clipboard content, read from the in-memory clipboard.
dv_add_gtest(document_clipboard_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp
             LIBS dv_document dv_fake_memory_clipboard)
