# Binding of the SM9 library.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/sm9_lib.cpp)
list(APPEND deps ${CMAKE_DL_LIBS})
