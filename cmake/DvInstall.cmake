include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Layout a host uses: headers under include/dvsecdoc, the library with its cfgs/ and
# templates/ folders beside it in lib/.
# The public headers are C++17 (char16_t texts, C++ linkage): hosts compile as C++17 too.
target_compile_features(dvsecdoc INTERFACE cxx_std_17)
install(TARGETS dvsecdoc EXPORT dvsecdocTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/dvsecdoc
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cfgs/deployment.json
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cfgs)
if(EXISTS ${PROJECT_SOURCE_DIR}/templates)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/templates DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT dvsecdocTargets NAMESPACE dvsecdoc::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dvsecdoc)
file(WRITE ${PROJECT_BINARY_DIR}/dvsecdocConfig.cmake.in
     "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/dvsecdocTargets.cmake\")\n")
configure_package_config_file(${PROJECT_BINARY_DIR}/dvsecdocConfig.cmake.in
  ${PROJECT_BINARY_DIR}/dvsecdocConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dvsecdoc)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dvsecdocConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dvsecdocConfig.cmake
              ${PROJECT_BINARY_DIR}/dvsecdocConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dvsecdoc)

file(WRITE ${PROJECT_BINARY_DIR}/dvsecdoc.pc
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: dvsecdoc
Description: Protected-document library
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -ldvsecdoc
Cflags: -I\${includedir} -std=c++17
")
install(FILES ${PROJECT_BINARY_DIR}/dvsecdoc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
