# Includes every "*.cmake" piece list of the calling folder (and of the subfolders given);
# each piece appends its explicit source files to the variable `sources`.
macro(dv_include_pieces)
  file(GLOB _dv_piece_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_dv_sub ${ARGN})
    file(GLOB _dv_sub_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_dv_sub}/*.cmake)
    list(APPEND _dv_piece_lists ${_dv_sub_lists})
  endforeach()
  list(SORT _dv_piece_lists)
  foreach(_dv_piece ${_dv_piece_lists})
    include(${_dv_piece})
  endforeach()
endmacro()
