# JSON text: the compact writer and the lenient reader every layer above shares.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/json_text.cpp)
