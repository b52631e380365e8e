# The USB-key manager and its binding of the U-key middleware.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/sof_lib.cpp ${CMAKE_CURRENT_LIST_DIR}/ukey_records.cpp
     ${CMAKE_CURRENT_LIST_DIR}/ukey_manager.cpp)
list(APPEND deps ${CMAKE_DL_LIBS})
