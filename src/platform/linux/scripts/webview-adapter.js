// window.chrome.webview for the page's world of the application's top document: postMessage and
// add/removeEventListener("message"), carried by DOM events on the document to and from the
// relay of the isolated world (bridge-relay.js). "__SCHEME__" and "__HOST__" are the
// application's origin, filled in by the host.
(function () {
'use strict';
if (location.protocol !== '__SCHEME__:' || location.host !== '__HOST__' || window.top !== window) return;
var chrome = window.chrome || (window.chrome = {});
if (chrome.webview) return;
var doc = document;
var listeners = [];
var webview = {
  postMessage: function (message) {
    doc.dispatchEvent(new CustomEvent('ixo-webview-post', { detail: message }));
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
doc.addEventListener('ixo-webview-event', function (e) {
  var data;
  try { data = JSON.parse(e.detail); } catch (err) { return; }
  var event = { type: 'message', data: data, source: webview };
  listeners.slice().forEach(function (listener) {
    try { listener.call(webview, event); } catch (err) { setTimeout(function () { throw err; }); }
  });
});
})();
