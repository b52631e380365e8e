# Warning and sanitizer flags shared by every target of the project.
add_library(dv_options INTERFACE)
option(DV_WERROR "Treat warnings as errors" ON)
target_compile_options(dv_options INTERFACE -Wall -Wextra $<$<BOOL:${DV_WERROR}>:-Werror>)
target_include_directories(dv_options INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)

if(DV_TSAN AND (DV_SANITIZE OR DV_FUZZ))
  message(FATAL_ERROR "DV_TSAN cannot be combined with DV_SANITIZE or DV_FUZZ: "
                      "ThreadSanitizer and AddressSanitizer exclude each other")
endif()

if(DV_TSAN)
  # g++ warns of the standalone fences inside the standard library's atomic shared_ptr
  # functions, which ThreadSanitizer does not model; no code of ours uses a fence.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
elseif(DV_FUZZ)
  # Every library object carries coverage and sanitizer instrumentation for libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(DV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Declares the internal library of one folder of src/. With no sources yet it is an
# interface library, so later folders can link it all the same. Usage:
#   dv_add_layer(dv_name SOURCES a.cpp b.cpp DEPS dv_other PkgConfig::X)
function(dv_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC dv_options ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY DV_CODE_LAYERS ${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE dv_options ${ARG_DEPS})
  endif()
endfunction()
