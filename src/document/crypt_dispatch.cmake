# The choice of the content cipher by crypt type, recorded in and read from the metadata.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/crypt_dispatch.cpp)
