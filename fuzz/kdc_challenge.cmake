# The key-distribution client's readers of SDK buffers: the login challenge and the layout
# of a decrypted service plaintext.
dv_add_fuzzer(kdc_challenge SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdc_challenge.cpp LIBS dv_devices
              CORPUS kdc_challenge)
