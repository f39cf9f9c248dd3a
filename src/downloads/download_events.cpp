/*
 * Builds the page's download events as JSON text by hand, from a store or a name given by the
 * caller. It keeps no state, so a caller that shares the store between threads must hold its lock
 * during the call.
 */
#include "downloads/download_events.h"

#include <cstdio>

#include "common/json.h"
#include "common/text.h"

namespace ixo {
std::string buildDownloadListEvent(
    const DownloadStore& store, const std::function<std::string(const DownloadRecord&)>& finalPathOf) {
  std::string text = "{\"ev\":\"downloads\",\"payload\":{\"rows\":[";
  // Three numbers of at most 20 characters, two of at most 11 and the fixed text stay under 140.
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
    // Other rows keep an empty uri.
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
