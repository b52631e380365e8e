# The records of U-key cipher streams and the header of their first chunk.
dv_add_fuzzer(ukey_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/ukey_records.cpp LIBS dv_devices
              CORPUS ukey_records)
