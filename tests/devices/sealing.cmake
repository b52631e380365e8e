# Sealed texts of both key sources, checked against Python's cryptography package.
dv_add_gtest(devices_text_sealing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_sealing_test.cpp
             LIBS dv_devices)
