# Linux host benchmark (included by bench/CMakeLists.txt under the `bench` preset): time to a
# shown page and memory vs a bare WebKitGTK window, CPU while playing 1080p vs cvlc.
# Run it with: cmake --build build/bench --target linux_host_bench
if(TARGET ixotv)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(linux_host_bench
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/linux_host_bench.py --shell $<TARGET_FILE:ixotv>
    DEPENDS ixotv
    USES_TERMINAL
    COMMENT "Linux host benchmark")
endif()
