# The clipboard the host installs and the registry of clipboard format names.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp)
