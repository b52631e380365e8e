# The document pipeline: new protected content, re-encryption, container export and plain
# export on a document handle.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/document_pipeline.cpp)
