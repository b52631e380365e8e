dv_add_fuzzer(ext_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/ext_data.cpp LIBS dv_container
              CORPUS ext_data)
