# The configuration and the template folder replaced from several threads.
dv_add_thread_test(document_config_threads_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_loader_threads_test.cpp
                   LIBS dv_document)
