# Player benchmark (included by bench/CMakeLists.txt under the `bench` preset): start latency
# local vs through the video relay, and 1080p CPU with the frame sink vs a dummy output.
if(TARGET ixo_player AND TARGET ixo_relay AND TARGET ixo_net_backend AND TARGET ixo_test_server)
  add_executable(player_bench ${CMAKE_CURRENT_LIST_DIR}/player_bench.cpp)
  target_link_libraries(player_bench PRIVATE ixo_player ixo_relay ixo_net_backend ixo_test_server vlc)
  ixo_warnings(player_bench)
endif()
