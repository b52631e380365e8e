dv_add_fuzzer(clipboard_describe SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_describe.cpp
              LIBS dv_document CORPUS clipboard_describe)
