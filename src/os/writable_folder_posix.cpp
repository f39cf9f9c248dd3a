/*
 * Tests by really creating the file, so a read-only mount is noticed as well as missing
 * permissions; an existing file of that name is emptied and removed.
 */
#include "os/writable_folder.h"

#include <fcntl.h>
#include <unistd.h>

namespace ixo::os {

bool isFolderWritable(const std::filesystem::path& folder) {
  const std::string file = (folder / ".ecriture-test").string();
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(file.c_str());
  return true;
}

}  // namespace ixo::os
