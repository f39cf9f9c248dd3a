// Answers a request of the custom scheme with a status, a reason, header lines and a body.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "relay/page_relay_request.h"

namespace ixo::gtkhost {

// headers: "Name: value" lines joined by "\r\n" (a final line end is allowed). The body is
// moved into the response without a copy. The request is finished (and may be dropped).
void finishSchemeRequest(WebKitURISchemeRequest* request, int status, const std::string& reason,
                         const std::string& headers, std::string body);

// The request as the page relay takes it: method, address, headers in order, whole body.
RelayRequest relayRequestFrom(WebKitURISchemeRequest* request);

}  // namespace ixo::gtkhost
