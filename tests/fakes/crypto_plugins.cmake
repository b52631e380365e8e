# Crypto plug-ins for the tests of the plug-in host: one source built as several shared
# objects that differ by identify text and kinds. They land in lib/fake_plugins/.
function(dv_add_fake_crypto_plugin name identify kinds)
  add_library(${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/plugins/fake_crypto_plugin.cpp)
  target_link_libraries(${name} PRIVATE dv_options)
  target_compile_definitions(${name} PRIVATE FAKE_IDENTIFY="${identify}" FAKE_KINDS=${kinds}
                             ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                        ${PROJECT_BINARY_DIR}/lib/fake_plugins)
endfunction()

dv_add_fake_crypto_plugin(fake_crypto_alpha "ABCD-alpha" "7,8")
dv_add_fake_crypto_plugin(fake_crypto_beta "AB" "7,9")
dv_add_fake_crypto_plugin(fake_crypto_null "ABCD-null" "7" FAKE_NULL_FACTORY)
dv_add_fake_crypto_plugin(fake_crypto_noexport "ABCD-noexport" "7" FAKE_NO_FACTORY)
dv_add_fake_crypto_plugin(fake_crypto_minus "ABCD-minus" "-7,-40000,7")
set(DV_FAKE_CRYPTO_PLUGINS fake_crypto_alpha fake_crypto_beta fake_crypto_null
    fake_crypto_noexport fake_crypto_minus
    CACHE INTERNAL "the fake crypto plug-in targets")
