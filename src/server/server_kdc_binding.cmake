# The key-distribution client's binding to the current connection and its server.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/server_kdc_binding.cpp)
