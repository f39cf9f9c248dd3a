#include "relay/ui_file_server.h"

#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/log.h"
#include "common/text.h"

namespace ixo {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMimeTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"vtt", "text/vtt; charset=utf-8"},
}};

constexpr std::string_view kProxyPrefix = "/__proxy";

// Paths are UTF-8 inside the shell. On Windows they are converted to UTF-16 here, where a byte
// that is not UTF-8 (a page may ask for "/%FF.png") becomes U+FFFD and so names no file; the
// library's own conversion would throw instead. Elsewhere file names are bytes as they are.
std::filesystem::path pathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  const std::u16string wide = utf8ToUtf16(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

struct FileRead {
  int status;
  std::string body;
};

FileRead readWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  // Folders, devices and missing names cannot be opened as a file: 404.
  if (!std::filesystem::is_regular_file(file, ec)) return {404, {}};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {404, {}};
  std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) size = 0;
  std::string body(static_cast<std::size_t>(size), '\0');
  if (!body.empty()) {
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    if (in.bad()) return {500, {}};
    // A file that shrank since its size was taken gives what it still holds.
    body.resize(static_cast<std::size_t>(in.gcount()));
  }
  return {200, std::move(body)};
}

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Error";
  }
}

}  // namespace

UiRouting routeUiRequest(std::string_view uri, std::string_view originPrefix) {
  if (originPrefix.empty() || !startsWith(uri, originPrefix)) return {};
  UiRouting out;
  out.path = "/";
  out.path += uri.substr(originPrefix.size());
  out.route = startsWith(out.path, kProxyPrefix) ? UiRoute::PageRelay : UiRoute::UiFile;
  return out;
}

std::string_view uiContentType(std::string_view decodedPath) {
  const std::size_t dot = decodedPath.rfind('.');
  const std::string extension = asciiLower(dot == std::string_view::npos ? decodedPath : decodedPath.substr(dot + 1));
  for (const auto& [ext, type] : kMimeTypes)
    if (ext == extension) return type;
  return "application/octet-stream";
}

UiFileAnswer serveUiFile(const std::filesystem::path& webDir, std::string_view path) {
  std::string decoded = percentDecode(path);
  // Cut after decoding, so that an encoded "?" or "#" ends the path too.
  decoded.resize(std::min(decoded.size(), decoded.find_first_of("?#")));
  if (decoded.empty() || decoded == "/") decoded = "/index.html";

  FileRead read{403, {}};
  if (decoded.find("..") == std::string::npos && decoded.find(':') == std::string::npos) {
    if (decoded.find('\0') != std::string::npos) {
      read.status = 404;  // no file name holds a NUL byte
    } else {
      // The path always begins with "/": it is appended to the folder, never resolved on its own.
      std::filesystem::path file = webDir;
      file += pathFromUtf8(decoded);
      read = readWholeFile(file.make_preferred());
    }
  }

  UiFileAnswer answer;
  answer.status = read.status;
  answer.reason = reasonOf(read.status);
  answer.headers = "Content-Type: ";
  answer.headers += uiContentType(decoded);
  answer.headers += "\r\nCache-Control: no-cache";
  answer.body = std::move(read.body);
  if (answer.status != 200) logMessage("interface : %d pour %s", answer.status, decoded.c_str());
  return answer;
}

}  // namespace ixo
