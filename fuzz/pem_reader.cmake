dv_add_fuzzer(pem_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/pem_reader.cpp LIBS dv_crypto
              CORPUS pem_reader)
