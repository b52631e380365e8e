dv_add_fuzzer(unit_test_responder SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit_test_responder.cpp
              LIBS dv_server CORPUS unit_test_responder)
