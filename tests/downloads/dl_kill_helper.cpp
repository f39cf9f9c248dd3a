// A tiny program that runs one download with the real download manager, for the test that
// kills it at random moments: "dl_kill_helper <folder> <url>". A first run starts the download;
// later runs resume it from the index. Exits 0 once the download has finished.
#include <chrono>
#include <cstdio>
#include <thread>

#include "downloads/download_manager.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ixo::DownloadManager manager;
  manager.init(argv[1], [](std::string) { return true; }, "ua");
  if (manager.snapshot().empty()) manager.start(1, argv[2], "Gros fichier", "big.bin");
  for (;;) {
    const auto store = manager.snapshot();
    const auto it = store.find(1);
    if (it == store.end()) return 3;
    if (it->second.status == ixo::dlstatus::kSucceeded) break;
    if (it->second.status == ixo::dlstatus::kFailed) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  manager.shutdown();
  return 0;
}
