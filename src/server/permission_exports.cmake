# The permission exports and the offline key bundle.
list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/permission_exports.cpp)
list(APPEND deps PkgConfig::DV_JSONCPP)
