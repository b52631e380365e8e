# Document types and templates, and the container model: the core, transforms, rights,
# the ext-data XML, document permissions and the rights JSON codec.
list(APPEND sources
  ${CMAKE_CURRENT_LIST_DIR}/custom_doc_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/doc_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ext_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interface_ids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rights_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/security_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_right.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_nesting.cpp
)

# The template files sit in templates/ beside the library (the install does the same), so
# a host or test can point the template directory at the library's folder.
file(GLOB dv_template_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/templates/*)
foreach(template ${dv_template_files})
  get_filename_component(template_name ${template} NAME)
  configure_file(${template} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/templates/${template_name}
                 COPYONLY)
endforeach()
