# Finds the Debian packages the library builds against; a missing one stops configuration
# with the package to install.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

macro(dv_require_pkg var module package)
  pkg_check_modules(${var} IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "${module} not found: install the Debian package ${package} "
                        "(scripts/install-deps.sh installs every dependency)")
  endif()
endmacro()

dv_require_pkg(DV_OPENSSL libcrypto libssl-dev)
dv_require_pkg(DV_CRYPTOPP libcrypto++ libcrypto++-dev)
dv_require_pkg(DV_CURL libcurl libcurl4-openssl-dev)
dv_require_pkg(DV_JSONCPP jsoncpp libjsoncpp-dev)

dv_require_pkg(DV_TINYXML tinyxml libtinyxml-dev)

if(DV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(DV_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
