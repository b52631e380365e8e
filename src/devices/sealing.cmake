# Sealed texts of the key-distribution and USB-key layers.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/text_sealing.cpp)
