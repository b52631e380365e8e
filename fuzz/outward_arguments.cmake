dv_add_fuzzer(outward_arguments SOURCES ${CMAKE_CURRENT_LIST_DIR}/outward_arguments.cpp
              LIBS dv_document CORPUS outward_arguments)
