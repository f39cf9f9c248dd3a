// SHA-256 of a file, as 64 lower-case hexadecimal digits.
// Linux: OpenSSL (sha256_linux.cpp). Windows: BCrypt (sha256_win.cpp).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ixo::os {

// Reads the file in pieces of 1 MiB. Returns the empty text when the file cannot be opened or
// read, or when the hash cannot be computed.
std::string sha256FileHex(const std::filesystem::path& file);

// The same for bytes in memory (small ones: a key's fingerprint).
std::string sha256Hex(std::string_view bytes);

}  // namespace ixo::os
