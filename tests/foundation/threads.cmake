# The log written from many threads.
dv_add_thread_test(foundation_logging_threads_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/logging_threads_test.cpp
                   LIBS dv_foundation)
