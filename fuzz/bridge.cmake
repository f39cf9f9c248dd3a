# libFuzzer target of the bridge path (dispatcher, number rules, window logic). Included by
# fuzz/CMakeLists.txt under the `fuzz` preset.
if(COMMAND ixo_fuzz_target)
  ixo_fuzz_target(bridge_dispatch_fuzz ${CMAKE_CURRENT_LIST_DIR}/bridge_dispatch_fuzz.cpp ixo_web_core ixo_shell_core)
else()
  add_executable(bridge_dispatch_fuzz ${CMAKE_CURRENT_LIST_DIR}/bridge_dispatch_fuzz.cpp)
  target_link_libraries(bridge_dispatch_fuzz PRIVATE ixo_web_core ixo_shell_core)
  target_link_options(bridge_dispatch_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  ixo_warnings(bridge_dispatch_fuzz)
endif()
