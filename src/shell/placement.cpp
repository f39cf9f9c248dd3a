/*
 * Converts a window placement to and from a fixed 44-byte record and keeps it in a file. Writing
 * forces the length field, encodes and replaces the file. Reading refuses a record that is short,
 * has another length field or lies on no monitor, then adjusts the show command so that the window
 * comes back visible. The encoder and decoder must agree on field order and offsets, since nothing
 * in the record names its fields.
 */
#include "shell/placement.h"

#include <cstdio>
#include <fstream>

#ifdef _WIN32
#include <share.h>
#endif

namespace ixo {
namespace {

// Shifts give the low byte first whatever the machine's byte order: 44 becomes 2C 00 00 00.
void putU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t getU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Coordinates can be negative, as on a monitor left of the primary one: FF FF FF FF reads back as
// -1.
std::int32_t getI32(const std::uint8_t* in) { return static_cast<std::int32_t>(getU32(in)); }

std::FILE* openForReplace(const std::filesystem::path& file) {
#ifdef _WIN32
  return _wfsopen(file.c_str(), L"wb", _SH_DENYRW);  // nobody else reads or writes it meanwhile
#else
  return std::fopen(file.c_str(), "wb");
#endif
}

}  // namespace

std::array<std::uint8_t, kPlacementLength> encodePlacement(const WindowPlacement& p) {
  std::array<std::uint8_t, kPlacementLength> bytes{};
  // The order is the file format: field i lands at byte 4 * i, and 11 fields of 4 bytes fill the
  // 44.
  const std::uint32_t fields[11] = {
      p.length,
      p.flags,
      p.showCmd,
      static_cast<std::uint32_t>(p.minPosition.x),
      static_cast<std::uint32_t>(p.minPosition.y),
      static_cast<std::uint32_t>(p.maxPosition.x),
      static_cast<std::uint32_t>(p.maxPosition.y),
      static_cast<std::uint32_t>(p.normalPosition.left),
      static_cast<std::uint32_t>(p.normalPosition.top),
      static_cast<std::uint32_t>(p.normalPosition.right),
      static_cast<std::uint32_t>(p.normalPosition.bottom),
  };
  for (int i = 0; i < 11; ++i) putU32(bytes.data() + 4 * i, fields[i]);
  return bytes;
}

WindowPlacement decodePlacement(const std::array<std::uint8_t, kPlacementLength>& bytes) {
  const std::uint8_t* b = bytes.data();
  WindowPlacement p;
  p.length = getU32(b);
  p.flags = getU32(b + 4);
  p.showCmd = getU32(b + 8);
  p.minPosition = {getI32(b + 12), getI32(b + 16)};
  p.maxPosition = {getI32(b + 20), getI32(b + 24)};
  p.normalPosition = {getI32(b + 28), getI32(b + 32), getI32(b + 36), getI32(b + 40)};
  return p;
}

// For example 3 (maximised) stays 3, while 0, 2, 6 and 12 all become 1.
std::uint32_t restoredShowCommand(std::uint32_t saved) {
  // Hidden (0) or beyond the last show command (11) would leave an invisible window that holds
  // the single-instance lock; minimised would hide the window the user just started.
  if (saved == 0 || saved > kShowLast || saved == kShowMinimized || saved == kShowMinimize) return kShowNormal;
  return saved;
}

std::optional<WindowPlacement> readPlacementFile(const std::filesystem::path& file,
                                                 const MonitorLookup& onSomeMonitor) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<std::uint8_t, kPlacementLength> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read is refused here; bytes after the first 44 are never looked at.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  WindowPlacement p = decodePlacement(bytes);
  if (p.length != kPlacementLength) return std::nullopt;
  // Without a lookup function nothing is restored, as the position cannot be checked.
  if (!onSomeMonitor || !onSomeMonitor(p.normalPosition)) return std::nullopt;
  p.showCmd = restoredShowCommand(p.showCmd);
  return p;
}

bool writePlacementFile(const std::filesystem::path& file, const WindowPlacement& placement) {
  // Works on a copy, so the caller's placement keeps its own length field.
  WindowPlacement p = placement;
  p.length = kPlacementLength;
  const auto bytes = encodePlacement(p);
  std::FILE* f = openForReplace(file);
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // because buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && written;
}

}  // namespace ixo
