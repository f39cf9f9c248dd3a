/*
 * Turns the download list into text and back, and keeps that text in a folder. Saving goes through
 * formatDownloadIndex and writeDownloadIndex, loading through readDownloadIndex and
 * parseDownloadIndex. Nothing here locks, and "index.tmp" is one fixed name, so calls for the same
 * folder must not overlap.
 */
#include "downloads/download_index.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "common/text.h"
#include "os/file_replace.h"

namespace ixo {
namespace {

// The parts are views into text, which must outlive them. Empty parts are kept, so "a\t\tb" gives
// three and an empty text gives one.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string formatDownloadIndex(const DownloadStore& store) {
  std::string text;
  char numbers[128];
  for (const auto& [id, r] : store) {
    std::snprintf(numbers, sizeof numbers, "%lld\t%d\t%lld\t%lld\t%d\t",
                  static_cast<long long>(r.id), r.status, static_cast<long long>(r.done),
                  static_cast<long long>(r.total), r.reason);
    text += numbers;
    text += utf16ToUtf8(r.fileName);
    text += '\t';
    // Written without escaping: a TAB or LF inside a field would shift or split the record when it
    // is read back.
    text += r.url;
    text += '\t';
    text += r.title;
    text += '\n';
  }
  return text;
}

DownloadStore parseDownloadIndex(std::string_view text) {
  DownloadStore store;
  for (std::string_view line : splitAt(text, '\n')) {
    const auto fields = splitAt(line, '\t');
    // The title may be missing; this also skips the empty part after the last LF.
    if (fields.size() < 7) continue;
    DownloadRecord r;
    r.id = leadingInteger(fields[0]);
    r.status = static_cast<std::int32_t>(leadingInteger(fields[1]));
    r.done = leadingInteger(fields[2]);
    r.total = leadingInteger(fields[3]);
    r.reason = static_cast<std::int32_t>(leadingInteger(fields[4]));
    r.fileName = utf8ToUtf16(fields[5]);
    r.url = std::string(fields[6]);
    if (fields.size() > 7) r.title = std::string(fields[7]);
    if (r.id < 1 || r.fileName.empty()) continue;
    store.insert_or_assign(r.id, std::move(r));
  }
  return store;
}

bool writeDownloadIndex(const std::filesystem::path& folder, const std::string& text) {
  const auto tmp = folder / "index.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing writes out what is still buffered, so a full disk shows in the next test, before the
    // old list is replaced.
    out.close();
    if (!out) return false;
  }
  // On disk before it replaces the list, so that a power cut leaves the old or the new list
  // whole. Best effort: a file system that cannot flush still gets its list saved.
  os::flushFileToDisk(tmp);
  return os::replaceFile(tmp, folder / "index.txt");
}

std::string readDownloadIndex(const std::filesystem::path& folder) {
  std::ifstream in(folder / "index.txt", std::ios::binary);
  if (!in) return {};
  std::string text;
  char chunk[8192];
  while (in) {
    in.read(chunk, sizeof chunk);
    // The last read usually comes up short and ends the loop, but gcount still tells how many
    // bytes it brought.
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

}  // namespace ixo
