/*
 * Reads and writes the small text file that identifies a UI build, as raw bytes so that no line
 * ends are translated.
 */
#include "web/build_id.h"

#include <fstream>

namespace ixo {

std::string readBuildId(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string id(255, '\0');
  in.read(id.data(), static_cast<std::streamsize>(id.size()));
  // A file shorter than 255 bytes sets the fail bit, but gcount still holds the bytes read.
  id.resize(static_cast<std::size_t>(in.gcount()));
  while (!id.empty() && (id.back() == '\r' || id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

void saveBuildId(const std::filesystem::path& file, const std::string& id) {
  if (id.empty()) return;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(id.data(), static_cast<std::streamsize>(id.size()));
}

}  // namespace ixo
