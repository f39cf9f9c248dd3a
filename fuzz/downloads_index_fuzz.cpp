// The index loader on arbitrary bytes: it must never crash, and what it keeps must survive a
// save and a reload unchanged (a saved index reloads to the same index text and list event).
#include <cstddef>
#include <cstdint>
#include <string>

#include "downloads/download_events.h"
#include "downloads/download_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ixo::DownloadStore store = ixo::parseDownloadIndex(text);
  for (const auto& [id, r] : store) {
    if (id < 1 || r.fileName.empty() || id != r.id) __builtin_trap();
  }
  const std::string saved = ixo::formatDownloadIndex(store);
  const ixo::DownloadStore reloaded = ixo::parseDownloadIndex(saved);
  if (reloaded.size() != store.size() || ixo::formatDownloadIndex(reloaded) != saved) __builtin_trap();
  const auto path = [](const ixo::DownloadRecord& r) { return "C:\\Data\\" + r.url; };
  if (ixo::buildDownloadListEvent(store, path) != ixo::buildDownloadListEvent(reloaded, path))
    __builtin_trap();
  return 0;
}
