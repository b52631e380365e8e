dv_add_fuzzer(mark_arguments SOURCES ${CMAKE_CURRENT_LIST_DIR}/mark_arguments.cpp LIBS dv_server
              CORPUS mark_arguments)
