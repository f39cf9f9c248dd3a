#include "downloads/download_events.h"

#include <cstdio>

#include "common/json.h"

namespace ixo {
namespace {

bool keptInUri(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

std::string fileUriFromPath(std::string_view utf8Path) {
  static const char kHex[] = "0123456789ABCDEF";
  // A POSIX path already starts with "/": "file://" + "/home/..." gives three slashes too.
  std::string uri = !utf8Path.empty() && (utf8Path[0] == '/' || utf8Path[0] == '\\') ? "file://"
                                                                                      : "file:///";
  for (char ch : utf8Path) {
    const auto c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    if (keptInUri(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

std::string buildDownloadListEvent(
    const DownloadStore& store, const std::function<std::string(const DownloadRecord&)>& finalPathOf) {
  std::string text = "{\"ev\":\"downloads\",\"payload\":{\"rows\":[";
  char prefix[256];
  bool first = true;
  for (const auto& [id, r] : store) {
    if (!first) text.push_back(',');
    first = false;
    std::snprintf(prefix, sizeof prefix,
                  "{\"id\":%lld,\"status\":%d,\"done\":%lld,\"total\":%lld,\"reason\":%d,\"uri\":\"",
                  static_cast<long long>(r.id), r.status, static_cast<long long>(r.done),
                  static_cast<long long>(r.total), r.reason);
    text += prefix;
    if (r.status == dlstatus::kSucceeded) text += jsonEscapeDownload(fileUriFromPath(finalPathOf(r)));
    text += "\"}";
  }
  text += "]}}";
  return text;
}

std::string buildNotificationEvent(std::string_view name) {
  return "{\"ev\":\"notification\",\"payload\":{\"title\":\"" + jsonEscapeDownload(name) + "\"}}";
}

std::string noticeText(std::string_view name) {
  return "« " + std::string(name) + " » se regarde maintenant sans connexion.";
}

}  // namespace ixo
