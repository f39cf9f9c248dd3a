# Page relay fairness benchmark (included by bench/CMakeLists.txt under the `bench` preset):
# a fast host's latency while another host hangs, per-host queues vs one shared queue.
if(TARGET ixo_relay_test_support)
  add_executable(relay_fairness_bench ${CMAKE_CURRENT_LIST_DIR}/relay_fairness_bench.cpp)
  target_link_libraries(relay_fairness_bench PRIVATE ixo_relay_test_support)
  ixo_warnings(relay_fairness_bench)
endif()
