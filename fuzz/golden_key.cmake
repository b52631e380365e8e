dv_add_fuzzer(golden_key SOURCES ${CMAKE_CURRENT_LIST_DIR}/golden_key_fuzzer.cpp LIBS dv_crypto
              CORPUS golden_key)
foreach(target golden_key golden_key_replay)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE
      DV_FUZZ_KEY_DIR="${PROJECT_SOURCE_DIR}/tests/data/keys/")
  endif()
endforeach()
