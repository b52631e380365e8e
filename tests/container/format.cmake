# The protected container. The record tests need only the records; the others need the
# compound-file engine, the media helpers and the container model as well.
dv_add_gtest(container_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_records_test.cpp
  LIBS dv_container dv_fake_fault_stream)
