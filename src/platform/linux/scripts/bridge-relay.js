// The relay of the isolated world "ixo-bridge" in the application's top document: forwards the
// page's string messages to the shell's script message handler "__BRIDGE_HANDLER__", with the
// top document's address as their source. "__SCHEME__" and "__HOST__" are the application's
// origin, filled in by the host.
(function () {
'use strict';
if (location.protocol !== '__SCHEME__:' || location.host !== '__HOST__' || window.top !== window) return;
var handlers = window.webkit && window.webkit.messageHandlers;
var bridge = handlers && handlers.__BRIDGE_HANDLER__;
if (!bridge) return;
document.addEventListener('ixo-webview-post', function (e) {
  if (typeof e.detail !== 'string') return;  // only strings are bridge commands
  bridge.postMessage({ source: location.href, text: e.detail });
}, true);
})();
