dv_add_fuzzer(set_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/set_config.cpp LIBS dv_document
              CORPUS set_config)
foreach(target set_config set_config_replay)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE
      DV_FUZZ_KEY_DIR="${PROJECT_SOURCE_DIR}/tests/data/keys/")
  endif()
endforeach()
