// The shell's native objects, seen from the UI: what exists, and one event bus for what the
// shell reports. Every other file goes through here instead of touching window.Native*.
(function (IXO) {
  "use strict";

  var listeners = {};

  function on(name, fn) {
    (listeners[name] = listeners[name] || []).push(fn);
  }

  function emit(name, value) {
    (listeners[name] || []).forEach(function (fn) {
      try {
        fn(value);
      } catch (e) {
        console.error("IXO: " + name, e);
      }
    });
  }

  // Callbacks the page script calls; they must exist before the first event arrives.
  window.__nativePlayerEvent = function (name, payload) { emit("player:" + name, payload || {}); };
  window.__nativeHashEvent = function (id, hash) { emit("moviehash", { id: id, hash: hash }); };
  window.__nativeUpdateEvent = function (type, value) { emit("update", { type: type, value: value }); };
  // "next", "previous" or "stop" from the desktop's media controls.
  window.__nativeMediaEvent = function (action) { emit("media", action); };
  window.Downloads = { refresh: function () { emit("downloads", null); } };

  var player = window.NativePlayer || null;
  var shell = window.__ixoWindowsShell || null;

  IXO.native = {
    on: on,
    // True inside the shell; in an ordinary browser the UI shows what it can and says so.
    available: !!(player && shell),
    player: player,
    downloads: window.NativeDownloads || null,
    subtitles: window.NativeSubtitles || null,
    updater: window.NativeUpdate || null,
    shell: shell,
    version: shell ? shell.version : null,
    // Relayed address for images of foreign origins (logos, posters).
    mediaAddress: function (u) {
      return typeof window.__mediaProxy === "function" ? window.__mediaProxy(u) : u;
    },
    // The window's own fullscreen, exactly as a double click on the video or F11 toggles it
    // (the shell then remembers that the user chose it).
    toggleWindowFullscreen: function () {
      var webview = window.chrome && window.chrome.webview;
      if (webview) {
        webview.postMessage("fullscreen|");
      } else if (document.fullscreenElement) {
        document.exitFullscreen();
      } else if (document.documentElement.requestFullscreen) {
        document.documentElement.requestFullscreen();
      }
    }
  };
})(window.IXO = window.IXO || {});
