# Page relay with thousands of requests hung on dead hosts (included by bench/CMakeLists.txt
# under the `bench` preset): threads, memory and a live host's latency while they are held.
if(TARGET ixo_relay_test_support)
  add_executable(relay_hung_bench ${CMAKE_CURRENT_LIST_DIR}/relay_hung_bench.cpp)
  target_link_libraries(relay_hung_bench PRIVATE ixo_relay_test_support)
  ixo_warnings(relay_hung_bench)
endif()
