# Download and movie-hash benchmarks (included by bench/CMakeLists.txt under the `bench`
# preset). They use the loopback test server, which exists when the tests are built.
if(TARGET ixo_test_server AND TARGET ixo_downloads AND TARGET ixo_moviehash)
  add_executable(dl_bench ${CMAKE_CURRENT_LIST_DIR}/dl_bench.cpp)
  target_link_libraries(dl_bench PRIVATE ixo_downloads ixo_moviehash ixo_net_backend ixo_test_server)
  ixo_warnings(dl_bench)
endif()
