# The document-type table's first use from many threads.
dv_add_thread_test(container_doc_types_threads_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_types_threads_test.cpp
                   LIBS dv_container)
