dv_add_fuzzer(mark_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/mark_data.cpp LIBS dv_document
              CORPUS mark_data)
