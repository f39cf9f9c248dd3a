# Relay benchmarks (included by bench/CMakeLists.txt under the `bench` preset). They use the
# loopback test server and the relay test helpers, which exist when the tests are built.
if(TARGET ixo_relay_test_support)
  add_executable(relay_bench ${CMAKE_CURRENT_LIST_DIR}/relay_bench.cpp)
  target_link_libraries(relay_bench PRIVATE ixo_relay_test_support)
  ixo_warnings(relay_bench)
endif()
