/*
 * Streams an archive through libarchive, either onto the disk or, for one named file, into memory.
 * For each header, extractArchive has placeEntry vet the names and rewrite them under the root,
 * then copyData moves the contents, and the first failure ends the run. readArchiveEntry walks the
 * headers with a reader alone and writes nothing to disk. An entry's data has to be consumed
 * before the next header is requested, because libarchive then moves past whatever is left.
 */
#include "updater/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <system_error>

namespace ixo {
namespace fs = std::filesystem;

namespace {

struct ReaderClose {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterClose {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Each block carries its own offset, so holes in a sparse file survive the copy. libarchive's
// error codes are negative and grow more severe downwards: testing below ARCHIVE_WARN lets
// warnings pass and stops on failed or fatal results.
bool copyData(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) return false;
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return false;
  }
}

// Rewrites the entry's names to full paths under root; false when the entry is refused.
bool placeEntry(archive_entry* entry, const fs::path& root, bool& skip) {
  const char* name = archive_entry_pathname(entry);
  if (!name || !staysInside(name)) return false;
  const fs::path relative = fs::path(name).lexically_normal();
  skip = relative.empty() || relative == ".";  // the archive's top folder is root itself
  if (skip) return true;
  const auto type = archive_entry_filetype(entry);
  // Tested before the type, so a hard link is accepted whatever type its entry reports. Its target
  // is named from the archive's top and needs the root put in front, whereas a symbolic link's
  // target is left as written because it resolves from the link's own folder.
  if (const char* linked = archive_entry_hardlink(entry)) {
    if (!staysInside(linked)) return false;
    archive_entry_set_hardlink(entry, (root / fs::path(linked).lexically_normal()).c_str());
  } else if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !staysInside(target)) return false;
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return false;  // devices, pipes, sockets: nothing an installation holds
  }
  // The name must already be known as relative here: joining an absolute path with "/" would
  // discard root.
  archive_entry_set_pathname(entry, (root / relative).c_str());
  return true;
}

}  // namespace

// Compares whole components, so "a..b" passes while "a/../b" is refused even though it would
// resolve inside.
bool staysInside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // With "a/..", the slash at 1 moves start to 2 and the last piece is "..". After the last piece
  // start becomes size + 1, which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool extractArchive(const fs::path& archivePath, const fs::path& dest) {
  std::error_code ec;
  // Without links in the destination's own path, the check that no entry goes through a link
  // applies to the archive's entries alone.
  const fs::path root = fs::canonical(dest, ec);
  if (ec) return false;

  std::unique_ptr<archive, ReaderClose> in(archive_read_new());
  std::unique_ptr<archive, WriterClose> out(archive_write_disk_new());
  if (!in || !out) return false;
  archive_read_support_filter_all(in.get());
  archive_read_support_format_all(in.get());
  // Modes are kept (the program stays executable) less the umask; owners are not.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) return false;

  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return false;
    bool skip = false;
    if (!placeEntry(entry, root, skip)) return false;
    if (skip) continue;
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return false;
    if (!copyData(in.get(), out.get())) return false;
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return false;
  }
  // Closing applies the folder times and modes that libarchive holds back until their contents are
  // written, so its result counts too.
  return archive_write_close(out.get()) >= ARCHIVE_WARN;
}

// The first entry with the name decides the result. out holds the file only when 1 is returned; a
// failure while reading leaves the oversized buffer in it.
int readArchiveEntry(const fs::path& archivePath, std::string_view name, std::size_t maxBytes, std::string& out) {
  std::unique_ptr<archive, ReaderClose> in(archive_read_new());
  if (!in) return -1;
  archive_read_support_filter_all(in.get());
  archive_read_support_format_all(in.get());
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) return -1;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return 0;
    if (r < ARCHIVE_WARN) return -1;
    std::string_view entryName = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    while (entryName.starts_with("./")) entryName.remove_prefix(2);
    if (entryName != name) continue;
    // A hard link entry may carry no contents of its own, so it is refused like a folder.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) return -1;
    // A declared size allows an early refusal, but some formats omit it, so the loop below counts
    // as well.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(maxBytes))
      return -1;
    // The spare byte reveals an oversized file: with maxBytes 10, a 10-byte file ends on a zero
    // read at held 10, while an 11-byte one reaches 11 and is refused.
    out.assign(maxBytes + 1, '\0');
    std::size_t held = 0;
    for (;;) {
      const la_ssize_t got = archive_read_data(in.get(), out.data() + held, out.size() - held);
      if (got < 0) return -1;
      if (got == 0) break;
      held += static_cast<std::size_t>(got);
      if (held > maxBytes) return -1;
    }
    out.resize(held);
    return 1;
  }
}

}  // namespace ixo
