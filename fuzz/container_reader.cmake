# Protected containers: the checks, the reader and the document handle.
dv_add_fuzzer(container_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_reader.cpp
              LIBS dv_container CORPUS container_reader)
