dv_add_fuzzer(server_operations_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_operations_answer.cpp
              LIBS dv_server CORPUS server_operations_answer)
