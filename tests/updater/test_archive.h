// Archives written with libarchive for the updater's tests: any entry, even one no packing
// tool would write (absolute names, "..", links leaving the tree).
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ixo::test {

struct Entry {
  std::string name;
  char type;         // 'f' file, 'x' executable file, 'd' folder, 'l' symbolic link, 'h' hard link, 'p' pipe
  std::string data;  // a file's bytes, or a link's target
};

// Writes an archive with exactly these entries ("zip" or "tar.gz").
inline void writeArchive(const std::filesystem::path& file, const std::string& format, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  if (format == "zip") {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.type) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); archive_entry_set_perm(entry, 0755); break;
      case 'l': archive_entry_set_filetype(entry, AE_IFLNK); archive_entry_set_symlink(entry, e.data.c_str()); break;
      case 'h': archive_entry_set_filetype(entry, AE_IFREG); archive_entry_set_hardlink(entry, e.data.c_str()); break;
      case 'p': archive_entry_set_filetype(entry, AE_IFIFO); archive_entry_set_perm(entry, 0644); break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.type == 'x' ? 0755 : 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if (e.type == 'f' || e.type == 'x') archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The tree under a folder as entries, folders first, in name order.
inline std::vector<Entry> treeEntries(const std::filesystem::path& tree) {
  std::vector<Entry> entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(tree)) {
    const std::string name = item.path().lexically_relative(tree).generic_string();
    if (item.is_directory()) {
      entries.push_back({name + "/", 'd', ""});
    } else {
      const bool exec = (item.status().permissions() & std::filesystem::perms::owner_exec) !=
                        std::filesystem::perms::none;
      entries.push_back({name, exec ? 'x' : 'f', readFile(item.path())});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace ixo::test
