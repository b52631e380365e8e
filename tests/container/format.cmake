# The protected container. The record tests need only the records; the others need the
# compound-file engine, the media helpers and the container model as well.
dv_add_gtest(container_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_records_test.cpp
  LIBS dv_container dv_fake_fault_stream)

add_library(dv_container_test_util STATIC ${CMAKE_CURRENT_LIST_DIR}/container_test_util.cpp)
target_link_libraries(dv_container_test_util PUBLIC dv_container dv_options)
target_include_directories(dv_container_test_util PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# Sample containers of every kind, checked by olefile against the record layouts.
add_executable(container_samples ${CMAKE_CURRENT_LIST_DIR}/container_samples.cpp)
target_link_libraries(container_samples PRIVATE dv_container_test_util)
add_test(NAME container_samples_write
         COMMAND container_samples ${CMAKE_CURRENT_BINARY_DIR}/container_samples)
set_tests_properties(container_samples_write PROPERTIES FIXTURES_SETUP container_samples)
add_test(NAME container_samples_olefile_check
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_container.py
                 ${CMAKE_CURRENT_BINARY_DIR}/container_samples/manifest.json)
set_tests_properties(container_samples_olefile_check PROPERTIES FIXTURES_REQUIRED container_samples)
# The same over the template files the library ships.
add_test(NAME container_samples_shipped_templates_write
         COMMAND container_samples ${CMAKE_CURRENT_BINARY_DIR}/container_samples_shipped
                 ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set_tests_properties(container_samples_shipped_templates_write
                     PROPERTIES FIXTURES_SETUP container_samples_shipped)
add_test(NAME container_samples_shipped_templates_olefile_check
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_container.py
                 ${CMAKE_CURRENT_BINARY_DIR}/container_samples_shipped/manifest.json)
set_tests_properties(container_samples_shipped_templates_olefile_check
                     PROPERTIES FIXTURES_REQUIRED container_samples_shipped)

dv_add_gtest(container_reader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_reader_test.cpp
  LIBS dv_container_test_util dv_fake_fault_stream)

dv_add_gtest(security_document_handle_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/security_document_handle_test.cpp
  LIBS dv_container_test_util)

dv_add_gtest(container_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_writer_test.cpp
  LIBS dv_container_test_util dv_fake_fault_stream)

# Files written aside and put in place of their destination. The program routes fsync
# through the test to see what is flushed.
dv_add_gtest(staged_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/staged_file_test.cpp
  LIBS dv_container)
