/*
 * Wraps bytes in gzip form without compressing them: a fixed ten-byte header, blocks of at most
 * 65535 bytes, then the CRC-32 and length of the input, all numbers low byte first.
 */
#include "gzip_stored.h"

#include <algorithm>
#include <cstdint>

namespace ixo::test {
namespace {

std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // The mask 0 - (crc & 1) is all ones or zero, so the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string gzipCompress(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);  // deflate, no name, unknown OS
  std::size_t offset = 0;
  // Runs once even for empty input, because a deflate stream needs a block marked last.
  do {
    const std::size_t size = std::min<std::size_t>(data.size() - offset, 65535);
    const bool last = offset + size == data.size();
    out.push_back(last ? '\x01' : '\x00');  // BFINAL, BTYPE 00 (stored)
    putLe(out, static_cast<std::uint32_t>(size), 2);
    putLe(out, static_cast<std::uint32_t>(~size & 0xFFFF), 2);
    out.append(data.substr(offset, size));
    offset += size;
  } while (offset < data.size());
  putLe(out, crc32(data), 4);
  putLe(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

}  // namespace ixo::test
