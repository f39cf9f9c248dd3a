#include "platform/linux/host_scripts.h"

#include "common/json.h"

namespace ixo::gtkhost {

namespace {

// Both scripts run only in the application's own top document.
std::string originGuard(std::string_view scheme, std::string_view host) {
  return "if (location.protocol !== " + jsonQuote(std::string(scheme) + ":") +
         " || location.host !== " + jsonQuote(host) + " || window.top !== window) return;\n";
}

}  // namespace

std::string webviewAdapterScript(std::string_view scheme, std::string_view host) {
  return "(function () {\n'use strict';\n" + originGuard(scheme, host) + R"JS(
var chrome = window.chrome || (window.chrome = {});
if (chrome.webview) return;
var doc = document;
var listeners = [];
var webview = {
  postMessage: function (message) {
    doc.dispatchEvent(new CustomEvent(")JS" + std::string(kPostEventName) + R"JS(", { detail: message }));
  },
  addEventListener: function (type, listener) {
    if (type === 'message' && typeof listener === 'function' && listeners.indexOf(listener) < 0) {
      listeners.push(listener);
    }
  },
  removeEventListener: function (type, listener) {
    var i = listeners.indexOf(listener);
    if (type === 'message' && i >= 0) listeners.splice(i, 1);
  }
};
Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
doc.addEventListener(")JS" + std::string(kPageEventName) + R"JS(", function (e) {
  var data;
  try { data = JSON.parse(e.detail); } catch (err) { return; }
  var event = { type: 'message', data: data, source: webview };
  listeners.slice().forEach(function (listener) {
    try { listener.call(webview, event); } catch (err) { setTimeout(function () { throw err; }); }
  });
});
})();
)JS";
}

std::string bridgeRelayScript(std::string_view scheme, std::string_view host) {
  return "(function () {\n'use strict';\n" + originGuard(scheme, host) + R"JS(
var handlers = window.webkit && window.webkit.messageHandlers;
var bridge = handlers && handlers.)JS" + std::string(kBridgeHandler) + R"JS(;
if (!bridge) return;
document.addEventListener(")JS" + std::string(kPostEventName) + R"JS(", function (e) {
  if (typeof e.detail !== 'string') return;  // only strings are bridge commands
  bridge.postMessage({ source: location.href, text: e.detail });
}, true);
})();
)JS";
}

std::string_view deliverEventFunctionBody() {
  static const std::string body = std::string("document.dispatchEvent(new CustomEvent(\"") +
                                  kPageEventName + "\", { detail: json }));";
  return body;
}

}  // namespace ixo::gtkhost
