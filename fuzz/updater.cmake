# libFuzzer targets of the signed-update formats: the publisher key (PEM) and the DER signature,
# and the manifest with its version. Included by fuzz/CMakeLists.txt under the `fuzz` preset.
if(COMMAND ixo_fuzz_target)
  ixo_fuzz_target(updater_signature_fuzz ${CMAKE_CURRENT_LIST_DIR}/updater_signature_fuzz.cpp ixo_update_formats)
  ixo_fuzz_target(updater_manifest_fuzz ${CMAKE_CURRENT_LIST_DIR}/updater_manifest_fuzz.cpp ixo_update_formats)
endif()
