# libFuzzer targets of the relays: the video relay's request head and the page relay's target
# and header reading. Included by fuzz/CMakeLists.txt under the `fuzz` preset; seeds in
# fuzz/relay_corpus/<target>.
foreach(target relay_head_fuzz relay_target_fuzz)
  if(COMMAND ixo_fuzz_target)
    ixo_fuzz_target(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp ixo_relay)
  else()
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
    target_link_libraries(${target} PRIVATE ixo_relay)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    ixo_warnings(${target})
  endif()
endforeach()
