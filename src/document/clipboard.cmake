# Protected clipboard content: the formats, the describe and the reader handed to hosts.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_describe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_mime_datas.cpp
)
