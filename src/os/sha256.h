// SHA-256 of a file, as 64 lower-case hexadecimal digits.
// Linux: OpenSSL (sha256_linux.cpp). Windows: BCrypt (sha256_win.cpp).
#pragma once
#include <filesystem>
#include <string>

namespace ixo::os {

// Reads the file in pieces of 1 MiB. Returns the empty text when the file cannot be opened or
// read, or when the hash cannot be computed.
std::string sha256FileHex(const std::filesystem::path& file);

}  // namespace ixo::os
