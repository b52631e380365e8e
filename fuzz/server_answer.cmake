dv_add_fuzzer(server_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_answer.cpp LIBS dv_server
              CORPUS server_answer)
