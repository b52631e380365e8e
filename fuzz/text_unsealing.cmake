dv_add_fuzzer(text_unsealing SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_unsealing.cpp
              LIBS dv_devices CORPUS text_unsealing)
