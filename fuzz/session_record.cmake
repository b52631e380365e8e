dv_add_fuzzer(session_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_record.cpp LIBS dv_server
              CORPUS session_record)
