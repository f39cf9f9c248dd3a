/*
 * Computes SHA-256 through BCrypt. Each call opens its own provider and hash object and keeps them
 * in a HashState, so an early return releases whatever was opened so far. The data is fed in, from
 * the file in pieces or from memory at once, and finishing the hash fills the 32 bytes that
 * hexOf() writes out.
 */
#include "os/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <vector>

namespace ixo::os {
namespace {

// Closes the BCrypt objects and the file in reverse order of creation.
struct HashState {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Each handle is tested because an early return can leave the later ones unopened.
  ~HashState() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

// Taking the array by reference fixes its length at 32 when compiling.
std::string hexOf(const unsigned char (&digest)[32]) {
  std::string hex;
  char two[3];
  for (unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

}  // namespace

std::string sha256FileHex(const std::filesystem::path& file) {
  HashState s;
  if (BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
  // With no buffer passed for the hash object, BCrypt allocates its memory itself. A negative
  // status means failure.
  if (BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0) < 0) return {};
  // Sharing for reading alone keeps others from opening the file for writing while it is hashed;
  // the open fails if someone already has it open for writing.
  s.file = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (s.file == INVALID_HANDLE_VALUE) return {};
  std::vector<unsigned char> buffer(1048576);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(s.file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return {};
    // A successful read of zero bytes marks the end of the file. An empty file gets here at once
    // and yields the hash of no data.
    if (got == 0) break;
    if (BCryptHashData(s.hash, buffer.data(), got, 0) < 0) return {};
  }
  unsigned char digest[32];
  if (BCryptFinishHash(s.hash, digest, sizeof digest, 0) < 0) return {};
  return hexOf(digest);
}

std::string sha256Hex(std::string_view bytes) {
  HashState s;
  if (BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
  if (BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0) < 0) return {};
  if (BCryptHashData(s.hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                     static_cast<ULONG>(bytes.size()), 0) < 0)
    return {};
  unsigned char digest[32];
  if (BCryptFinishHash(s.hash, digest, sizeof digest, 0) < 0) return {};
  return hexOf(digest);
}

}  // namespace ixo::os
