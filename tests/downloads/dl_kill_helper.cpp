// A tiny program that runs downloads with the real download manager, for the test that kills it
// at random moments: "dl_kill_helper <folder> <base-url> <count>". It starts each of the
// downloads 1..count that the index does not hold yet ("<base-url>/file-<id>.bin"); the others
// resume from the index. Exits 0 once every download has finished, 4 when one has failed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "downloads/download_manager.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::int64_t count = std::stoll(argv[3]);
  ixo::DownloadManager manager;
  manager.init(argv[1], [](std::string) { return true; }, "ua");
  const auto known = manager.snapshot();
  for (std::int64_t id = 1; id <= count; ++id) {
    const std::string name = "file-" + std::to_string(id) + ".bin";
    if (!known.count(id)) manager.start(id, std::string(argv[2]) + "/" + name, "Fichier", name);
  }
  for (;;) {
    int finished = 0;
    for (const auto& [id, record] : manager.snapshot()) {
      if (record.status == ixo::dlstatus::kFailed) return 4;
      finished += record.status == ixo::dlstatus::kSucceeded ? 1 : 0;
    }
    if (finished == count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  manager.shutdown();
  return 0;
}
