# Entry-point tables shared by the vendor library bindings.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/vendor_entries.cpp)
list(APPEND deps ${CMAKE_DL_LIBS})
