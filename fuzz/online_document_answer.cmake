dv_add_fuzzer(online_document_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_document_answer.cpp
              LIBS dv_server CORPUS online_document_answer)
