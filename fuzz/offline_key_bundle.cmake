dv_add_fuzzer(offline_key_bundle SOURCES ${CMAKE_CURRENT_LIST_DIR}/offline_key_bundle.cpp
              LIBS dv_server CORPUS offline_key_bundle)
