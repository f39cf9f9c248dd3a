#include "platform/linux/scheme_response.h"

#include <string_view>
#include <vector>

#include "common/text.h"

namespace ixo::gtkhost {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void finishSchemeRequest(WebKitURISchemeRequest* request, int status, const std::string& reason,
                         const std::string& headers, std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason.c_str());

  // fetch and XHR see the content type only as a header; navigation reads the MIME type.
  SoupMessageHeaders* soupHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string_view rest = headers;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string name(trim(line.substr(0, colon)));
    const std::string value(trim(line.substr(colon + 1)));
    soup_message_headers_append(soupHeaders, name.c_str(), value.c_str());
    if (iequals(name, "Content-Type")) {
      const std::string mime(trim(std::string_view(value).substr(0, value.find(';'))));
      webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, soupHeaders);  // takes them over
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

RelayRequest relayRequestFrom(WebKitURISchemeRequest* request) {
  RelayRequest relay;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  relay.method = method != nullptr ? method : "";
  relay.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<std::vector<RelayHeader>*>(data)->push_back({name, value});
        },
        &relay.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[16384];
    for (;;) {
      const gssize read = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
      if (read <= 0) break;
      relay.body.append(chunk, static_cast<std::size_t>(read));
    }
    g_object_unref(body);
  }
  return relay;
}

}  // namespace ixo::gtkhost
