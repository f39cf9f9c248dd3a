# libFuzzer target of the player's text parsers (WebVTT -> SRT, file URI, labels). Included by
# fuzz/CMakeLists.txt under the `fuzz` preset.
if(TARGET ixo_player)
  if(COMMAND ixo_fuzz_target)
    ixo_fuzz_target(player_subtitle_fuzz ${CMAKE_CURRENT_LIST_DIR}/player_subtitle_fuzz.cpp ixo_player)
  else()
    add_executable(player_subtitle_fuzz ${CMAKE_CURRENT_LIST_DIR}/player_subtitle_fuzz.cpp)
    target_link_libraries(player_subtitle_fuzz PRIVATE ixo_player)
    target_link_options(player_subtitle_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    ixo_warnings(player_subtitle_fuzz)
  endif()
endif()
