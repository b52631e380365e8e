# The copy of a handle's content, key, tickets, identity and attributes that a failed
# rewrite of the content puts back.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/document_snapshot.cpp)
