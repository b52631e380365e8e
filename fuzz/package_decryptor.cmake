dv_add_fuzzer(package_decryptor SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_decryptor.cpp
              LIBS dv_crypto CORPUS package_decryptor)
