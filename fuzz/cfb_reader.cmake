# The compound-file reader: open, walk the tree, read every stream; then change a copy.
dv_add_fuzzer(cfb_reader_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfb_reader_fuzzer.cpp
  LIBS dv_platform
  CORPUS cfb_reader)
