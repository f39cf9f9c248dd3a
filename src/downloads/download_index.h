// The index file "index.txt": one line per download, eight TAB-separated fields, LF-ended,
// ascending id. It is rewritten whole through "index.tmp" and an atomic replace, so a crash at
// any moment leaves either the old or the new list.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "downloads/download_record.h"

namespace ixo {

using DownloadStore = std::map<std::int64_t, DownloadRecord>;

// The index text of a store (ascending id).
std::string formatDownloadIndex(const DownloadStore& store);

// Reads index text: lines with fewer than seven fields, an id below 1 or an empty file name are
// skipped; a later line with the same id replaces an earlier one. Nothing is checked on disk.
DownloadStore parseDownloadIndex(std::string_view text);

// Writes "index.tmp" in the folder and moves it over "index.txt". False when any step failed
// ("index.txt" is then unchanged).
bool writeDownloadIndex(const std::filesystem::path& folder, const std::string& text);

// The content of "index.txt", or an empty text when it cannot be read.
std::string readDownloadIndex(const std::filesystem::path& folder);

}  // namespace ixo
