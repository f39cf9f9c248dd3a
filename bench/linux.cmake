# Linux host benchmarks (included by bench/CMakeLists.txt under the `bench` preset):
# - linux_host_bench: time to a shown page and memory vs a bare WebKitGTK window; 1080p60 and
#   2160p60 played full screen vs mpv;
# - ui_playlist_bench: the reference UI on 50,000 channels vs the same UI on 100 channels.
# Run them with: cmake --build build/bench --target <name>
if(TARGET ixotv)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(linux_host_bench
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/linux_host_bench.py --shell $<TARGET_FILE:ixotv>
    DEPENDS ixotv
    USES_TERMINAL
    COMMENT "Linux host benchmark")
  add_custom_target(ui_playlist_bench
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/ui_playlist_bench.py --shell $<TARGET_FILE:ixotv>
    DEPENDS ixotv
    USES_TERMINAL
    COMMENT "Reference UI on a large playlist")
endif()
