// The relay of the isolated world "ixo-bridge" in the application's top document: forwards the
// page's string messages to the shell's script message handler "__BRIDGE_HANDLER__", with the
// top document's address as their source. "__SCHEME__" and "__HOST__" are the application's
// origin, filled in by the host.
// A page may post far faster than the shell reads: every message waits in the shell's process
// until it is read, so a page posting without pause could make that queue grow to gigabytes.
// Each second takes at most MAX_MESSAGES messages and MAX_CHARS characters (both far above what
// any page needs: a whole film's subtitles fit many times); the rest of that second is dropped.
(function () {
'use strict';
if (location.protocol !== '__SCHEME__:' || location.host !== '__HOST__' || window.top !== window) return;
var handlers = window.webkit && window.webkit.messageHandlers;
var bridge = handlers && handlers.__BRIDGE_HANDLER__;
if (!bridge) return;
var MAX_MESSAGES = 4000;
var MAX_CHARS = 8 * 1024 * 1024;
var second = 0;
var messages = 0;
var chars = 0;
document.addEventListener('ixo-webview-post', function (e) {
  if (typeof e.detail !== 'string') return;  // only strings are bridge commands
  var now = Math.floor(Date.now() / 1000);
  if (now !== second) {
    second = now;
    messages = 0;
    chars = 0;
  }
  if (messages + 1 > MAX_MESSAGES || chars + e.detail.length > MAX_CHARS) return;
  messages += 1;
  chars += e.detail.length;
  bridge.postMessage({ source: location.href, text: e.detail });
}, true);
})();
