// The UI file server: answers every request of the page for the application origin (except
// the page relay's) with one whole file of the UI folder, or with an empty error answer.
// The host turns the answer into its engine's response object (WebView2 on Windows, a
// custom-scheme response on Linux); everything the page sees is decided here.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ixo {

// Where a request of the web engine goes.
enum class UiRoute {
  NotOurs,    // the address does not begin with the origin prefix: leave it unhandled
  PageRelay,  // the path begins with "/__proxy": hand the request to the WebRelay
  UiFile,     // everything else: serveUiFile with the path
};

struct UiRouting {
  UiRoute route = UiRoute::NotOurs;
  std::string path;  // from the "/" that ends the origin prefix, query and fragment included
};

// originPrefix is "<scheme>://<application host>/" and is compared exactly.
UiRouting routeUiRequest(std::string_view uri, std::string_view originPrefix);

struct UiFileAnswer {
  int status = 0;
  std::string reason;   // "OK", "Forbidden", "Not Found" or "Error"
  std::string headers;  // "Content-Type: <type>\r\nCache-Control: no-cache" (no final line end)
  std::string body;     // the file's bytes; empty for every status but 200
};

// Answers one path (UTF-8, as routed: percent-encoded, maybe with query or fragment) from the
// UI folder. Never opens anything outside that folder. Logs "interface : <status> pour <path>"
// for every answer but 200.
UiFileAnswer serveUiFile(const std::filesystem::path& webDir, std::string_view path);

// The Content-Type of a decoded path, from the extension after its last "." (ASCII case
// ignored); "application/octet-stream" for any extension not in the table.
std::string_view uiContentType(std::string_view decodedPath);

}  // namespace ixo
