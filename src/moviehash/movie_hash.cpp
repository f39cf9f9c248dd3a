/*
 * Computes a video's movie hash from its size and its first and last 64 KiB, and posts it as an
 * event. A request becomes a task that picks the local or the remote reader by the address's
 * scheme; both readers collect the same three inputs and pass them to formatMovieHash. Failures
 * travel back as an empty string, so the event is built the same way whatever happened.
 */
#include "moviehash/movie_hash.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <utility>

#include "common/text.h"
#include "net/url.h"

namespace ixo {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBlock = 65536;
constexpr std::size_t kReadBound = 131072;

// Assembles each word from its highest byte down, so the result does not depend on the host's byte
// order: bytes 01 02 followed by six zeros give 513. Up to seven bytes left over at the end are
// ignored, and the sum wraps modulo 2^64.
std::uint64_t wordSum(std::string_view block) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<unsigned char>(block[i + b]);
    sum += word;
  }
  return sum;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hashLocalFile(const std::string& url) {
  const std::string utf8 = localPathFromFileUrl(url);
#ifdef _WIN32
  // Refused before anything touches the path: even asking for its attributes would connect
  // to the server an address names, at a page's request.
  if (!isLocalDrivePath(utf8)) return {};
  // Converted here, where bytes that are not UTF-8 become U+FFFD: the path's own conversion
  // would throw on them (a "%FF" in the address), ending the thread without its event.
  const std::u16string wide = utf8ToUtf16(utf8);
  const fs::path path(std::wstring(wide.begin(), wide.end()));
#else
  const fs::path path(utf8);  // file names are bytes here
#endif
  // Only regular files: opening a pipe would wait for a writer, and the request would never
  // answer.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const auto size = static_cast<std::int64_t>(fs::file_size(path, ec));
  if (ec || size <= 0) return {};
  // A file under 64 KiB is read whole both times, so its words count twice. Between 64 and 128 KiB
  // the two blocks overlap.
  const std::int64_t n = std::min(size, kBlock);
  std::string head(static_cast<std::size_t>(n), '\0'), tail(static_cast<std::size_t>(n), '\0');
  if (!in.read(head.data(), n)) return {};
  if (!in.seekg(size - n) || !in.read(tail.data(), n)) return {};
  return formatMovieHash(static_cast<std::uint64_t>(size), head, tail);
}

std::string hashRemoteVideo(const std::string& userAgent, const std::string& url,
                            const std::stop_token& stop) {
  const auto session = net::openHttpSession({userAgent, {8000, 8000, 10000, 10000}, false});
  if (!session) return {};
  std::int64_t total = 0;
  std::string head;
  // The first answer also reveals the total size, which the tail's range depends on: for 1000000
  // bytes the second request asks for 934464 to 999999.
  if (!fetchRange(*session, url, 0, kBlock - 1, total, head, stop) || total <= 0) return {};
  const std::int64_t n = std::min(total, kBlock);
  if (static_cast<std::int64_t>(head.size()) < n) return {};
  // A server may send more than was asked; the surplus must not enter the sum.
  head.resize(static_cast<std::size_t>(n));
  std::int64_t tailTotal = 0;
  std::string tail;
  if (!fetchRange(*session, url, total - n, total - 1, tailTotal, tail, stop)) return {};
  if (static_cast<std::int64_t>(tail.size()) != n) return {};
  return formatMovieHash(static_cast<std::uint64_t>(total), head, tail);
}

}  // namespace

void MovieHash::request(std::string url, std::uint64_t requestId) {
  // Captures this, so the object must outlive the task; stop() waits for the running ones.
  const auto answer = [this, requestId](const std::string& address, const std::stop_token& stop) {
    std::string hash;
    try {
      hash = computeMovieHash(userAgent_, address, stop);
    } catch (const std::exception&) {
      hash.clear();  // out of memory or a path the system refuses: the empty hash
    }
    if (poster_) poster_(buildMovieHashEvent(requestId, hash));  // dropped when refused
  };
  // The address is moved into the task, so the fallback below can no longer use it.
  const bool started = threads_.start(
      [answer, url = std::move(url)](std::stop_token stop) { answer(url, stop); });
  if (!started) answer("", {});  // no thread: answered at once, with the empty hash
}

void MovieHash::stop() { threads_.stop(); }

std::string computeMovieHash(const std::string& userAgent, const std::string& url,
                             std::stop_token stop) {
  if (stop.stop_requested()) return {};
  const std::string scheme = asciiLower(std::string_view(url).substr(0, 8));
  if (scheme == "file:///") return hashLocalFile(url);
  if (startsWith(scheme, "http://") || startsWith(scheme, "https://"))
    return hashRemoteVideo(userAgent, url, stop);
  return {};
}

std::string formatMovieHash(std::uint64_t size, std::string_view head, std::string_view tail) {
  const std::uint64_t sum = size + wordSum(head) + wordSum(tail);
  // Sixteen zero-padded hex digits and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, sum);
  return text;
}

// The hash goes in unescaped, so it must be empty or plain hex digits, as formatMovieHash
// produces.
std::string buildMovieHashEvent(std::uint64_t requestId, const std::string& hash) {
  return "{\"ev\":\"moviehash\",\"payload\":{\"id\":" + std::to_string(requestId) + ",\"hash\":\"" +
         hash + "\"}}";
}

std::string localPathFromFileUrl(std::string_view url) {
  const std::string_view rest = url.substr(std::min<std::size_t>(8, url.size()));
  std::string path;
#ifndef _WIN32
  path.push_back('/');
#endif
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // An incomplete or invalid escape is copied literally. Decoding is done once: "%2520" yields
    // "%20".
    if (c == '%' && i + 2 < rest.size()) {
      const int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
#ifdef _WIN32
    path.push_back(c == '/' ? '\\' : c);
#else
    path.push_back(c);
#endif
  }
  return path;
}

// Expects the decoded path, since an escape may stand for a separator or the colon. A "%2F" stays
// "/" after decoding on Windows, which is why both separators are accepted.
bool isLocalDrivePath(std::string_view path) {
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return path.size() >= 3 && isLetter(path[0]) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// The outputs are meaningful only when the result is true.
bool fetchRange(net::HttpSession& session, const std::string& url, std::int64_t first,
                std::int64_t last, std::int64_t& total, std::string& bytes, std::stop_token stop) {
  const auto parsed = net::parseHttpUrl(url);
  if (!parsed || parsed->host.size() > 511 || parsed->path().size() > 8191) return false;
  net::HttpRequest request;
  request.url = *parsed;
  request.headers = "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
  const auto exchange = session.open(request);
  if (!exchange) return false;
  // Declared after the exchange, so it is destroyed first. Its destructor waits for a callback
  // running on another thread, which therefore never touches a destroyed exchange.
  const std::stop_callback cancel(stop, [&exchange] { exchange->cancel(); });  // also when already stopped
  // A 200 would carry the file from its start, which is wrong for the tail.
  if (!exchange->send() || exchange->status() != 206) return false;
  const auto range = exchange->header("Content-Range");
  if (!range || range->size() > 255) return false;
  long long from = 0, to = 0, size = 0;
  if (std::sscanf(range->c_str(), "bytes %lld-%lld/%lld", &from, &to, &size) != 3) return false;
  if (from != first || size <= 0) return false;
  bytes.clear();
  char chunk[65536];
  // The bound is tested before each read, so the body can exceed it by up to one chunk.
  while (bytes.size() <= kReadBound) {
    const net::ReadResult got = exchange->read(chunk, sizeof chunk);
    // A read error keeps the bytes received so far; hashRemoteVideo detects a short body by its
    // length.
    if (got.error != net::httperr::kNone || got.bytes == 0) break;
    bytes.append(chunk, got.bytes);
  }
  total = size;
  return !bytes.empty();
}

}  // namespace ixo
