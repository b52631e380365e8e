# Classification-mark data: its JSON accessors, storage in the metadata, the rules that
# derive new mark data, and the getters of its plain copies.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/mark_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mark_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mark_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mark_exports.cpp
)
list(APPEND deps PkgConfig::DV_JSONCPP)
