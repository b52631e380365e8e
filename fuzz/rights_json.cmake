dv_add_fuzzer(rights_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/rights_json.cpp LIBS dv_container
              CORPUS rights_json)
