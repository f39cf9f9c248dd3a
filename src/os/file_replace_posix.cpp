/*
 * Replaces by rename, which fails between different file systems, and flushes through a read-only
 * descriptor, as fsync covers data written through other descriptors too.
 */
#include "os/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace ixo::os {

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool flushFileToDisk(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0;
  close(fd);
  return flushed;
}

}  // namespace ixo::os
