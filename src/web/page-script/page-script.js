// IXO TV page script: injected by the shell before any script of every document.
// It gives the web UI the native objects it calls synchronously, turns each call into one
// bridge message ("method|arg|arg", each argument percent-encoded), routes the shell's events
// to the page's callbacks and sends cross-origin requests through the page relay.
// ECMAScript 5 only. The host replaces the three placeholders below before injecting it.
(function () {
  "use strict";

  var APP_HOST = "__HOST__";
  var SHELL_VERSION = "__VERSION__";
  var UPDATES_ALLOWED = "__MAJ__" === "oui";
  // The hosted backend of the web UI (a setting of the build, shared with the UI): its
  // requests go out directly, never through the page relay.
  var BACKEND_DOMAIN = "backend.ixotv.invalid";
  var RELAY_PREFIX = "/__proxy?url=";
  var DIAGNOSTIC_TIMEOUT_MS = 3000;
  var PASS_THROUGH_SELECTOR =
    "button, a, input, select, textarea, [role=button], [role=slider], .ui-modal, .sheet";

  if (window.__ixoWindowsShell) return;          // already ran in this document
  if (location.host !== APP_HOST) return;        // foreign frame: define nothing
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;                          // not inside the shell

  var fps = -1;
  var dlRows = [];
  var dlSeq = 0;

  // encodeURIComponent throws on a lone surrogate; such a character becomes U+FFFD instead,
  // so that a malformed title never makes a native call throw.
  function wellFormed(text) {
    var out = "";
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF) {
        var next = text.charCodeAt(i + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out += text.charAt(i) + text.charAt(i + 1);
          i++;
        } else {
          out += "\uFFFD";
        }
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        out += "\uFFFD";
      } else {
        out += text.charAt(i);
      }
    }
    return out;
  }

  function encodeArg(value) {
    var text = value === undefined || value === null ? "" : String(value);
    try {
      return encodeURIComponent(text);
    } catch (e) {
      return encodeURIComponent(wellFormed(text));
    }
  }

  function send(method, args) {
    var fields = [];
    for (var i = 0; i < args.length; i++) fields.push(encodeArg(args[i]));
    webview.postMessage(method + "|" + fields.join("|"));
  }

  function roundedNumber(value) {
    return Math.round(Number(value) || 0);
  }

  function textOrEmpty(value) {
    return value ? value : "";
  }

  window.__ixoWindowsShell = { version: SHELL_VERSION };

  window.NativePlayer = {
    deviceType: function () { return "desktop"; },
    load: function (url, kind, startMs) { send("load", [url, kind, roundedNumber(startMs)]); },
    play: function () { send("play", []); },
    pause: function () { send("pause", []); },
    stop: function () { send("stop", []); },
    seek: function (ms) { send("seek", [roundedNumber(ms)]); },
    setRate: function (r) { send("setRate", [Number(r) || 1]); },
    setFill: function (on, w, h) {
      send("setFill", [on ? 1 : 0, roundedNumber(w), roundedNumber(h)]);
    },
    selectAudio: function (i) { send("selectAudio", [i]); },
    selectText: function (i) { send("selectText", [i]); },
    setSubtitle: function (vtt, label, lang) {
      send("setSubtitle", [textOrEmpty(vtt), textOrEmpty(label), textOrEmpty(lang)]);
    },
    setSubtitleScale: function (s) { send("setSubtitleScale", [s]); },
    setBufferLevel: function (level) { send("setBufferLevel", [level]); },
    setVideoRect: function (x, y, w, h) {
      send("setVideoRect", [Number(x) || 0, Number(y) || 0, Number(w) || 0, Number(h) || 0]);
    },
    // What plays, for the desktop's media controls: the title, a second line (channel group,
    // series...), the artwork's address, and whether a next / previous item exists (the
    // controls then send "next" / "previous" to __nativeMediaEvent).
    setNowPlaying: function (title, subtitle, artUrl, hasNext, hasPrevious) {
      send("nowPlaying", [textOrEmpty(title), textOrEmpty(subtitle), textOrEmpty(artUrl),
        hasNext ? 1 : 0, hasPrevious ? 1 : 0]);
    },
    frameRate: function () { return fps; },
    pipAvailable: function () { return false; },
    enterPip: function () {},
    exit: function () { send("exit", []); }
  };

  window.NativeDownloads = {
    start: function (url, title, fileName) {
      var id = Date.now() * 10 + (dlSeq % 10);
      dlSeq++;
      dlRows.push({ id: id, status: 1, done: 0, total: -1, uri: "", reason: 0 });
      send("dlStart", [id, textOrEmpty(url), textOrEmpty(title), textOrEmpty(fileName)]);
      return id;
    },
    query: function (idsJson) {
      var ids;
      try {
        ids = JSON.parse(idsJson || "[]");
      } catch (e) {
        ids = [];
      }
      if (!Array.isArray(ids)) ids = [];
      var wanted = [];
      for (var i = 0; i < ids.length; i++) wanted.push(Number(ids[i]));
      var rows = [];
      for (var j = 0; j < dlRows.length; j++) {
        if (wanted.indexOf(Number(dlRows[j].id)) >= 0) rows.push(dlRows[j]);
      }
      return JSON.stringify(rows);
    },
    remove: function (id) {
      var n = Number(id) || 0;
      var kept = [];
      for (var i = 0; i < dlRows.length; i++) {
        if (Number(dlRows[i].id) !== n) kept.push(dlRows[i]);
      }
      dlRows = kept;
      send("dlRemove", [n]);
      return 1;
    }
  };

  // The first list, so that the page's copy is filled soon after it starts.
  send("dlList", []);

  window.NativeSubtitles = {
    movieHash: function (url, reqId) {
      send("movieHash", [textOrEmpty(url), Number(reqId) || 0]);
    }
  };

  if (UPDATES_ALLOWED) {
    window.NativeUpdate = {
      version: function () { return JSON.stringify({ name: SHELL_VERSION }); },
      install: function (url, sha256) {
        send("updInstall", [textOrEmpty(url), textOrEmpty(sha256)]);
      },
      canInstall: function () { return true; }
    };
  }

  // Sends a command and resolves with the payload of the first event of the same name, or
  // with null when none came within the time limit. Never rejects.
  function askShell(name) {
    return new Promise(function (resolve) {
      var settled = false;
      var timer = null;
      function finish(value) {
        if (settled) return;
        settled = true;
        if (timer !== null) clearTimeout(timer);
        webview.removeEventListener("message", onMessage);
        resolve(value);
      }
      function onMessage(event) {
        var d = event ? event.data : null;
        if (d && typeof d === "object" && d.ev === name) {
          finish(d.payload === undefined ? null : d.payload);
        }
      }
      webview.addEventListener("message", onMessage);
      timer = setTimeout(function () { finish(null); }, DIAGNOSTIC_TIMEOUT_MS);
      send(name, []);
    });
  }

  window.__ixoWindowsShell.geom = function () { return askShell("geom"); };
  window.__ixoWindowsShell.stats = function () { return askShell("stats"); };

  function pageCallback(name) {
    var fn = window[name];
    return typeof fn === "function" ? fn : null;
  }

  webview.addEventListener("message", function (event) {
    var d = event ? event.data : null;
    if (!d || typeof d !== "object" || !d.ev) return;
    var payload = d.payload;
    var callback;
    if (d.ev === "downloads") {
      dlRows = payload && Array.isArray(payload.rows) ? payload.rows : [];
      var downloads = window.Downloads;
      if (downloads && typeof downloads.refresh === "function") downloads.refresh();
      return;
    }
    if (d.ev === "moviehash") {
      var hash = payload || {};
      callback = pageCallback("__nativeHashEvent");
      if (callback) callback(hash.id, hash.hash || null);
      return;
    }
    if (d.ev === "update") {
      var update = payload || {};
      callback = pageCallback("__nativeUpdateEvent");
      if (callback) callback(update.type, update.value);
      return;
    }
    if (d.ev === "media") {
      callback = pageCallback("__nativeMediaEvent");
      if (callback) callback((payload || {}).action);
      return;
    }
    if (d.ev === "tracks" && payload && typeof payload.fps === "number") fps = payload.fps;
    callback = pageCallback("__nativePlayerEvent");
    if (callback) callback(d.ev, payload || {});
  });

  // A double click on the playing video toggles fullscreen; on the controls, dialogs and
  // sheets it is left to the page.
  document.addEventListener("dblclick", function (event) {
    var root = document.documentElement;
    if (!root || !root.classList || !root.classList.contains("native-playing")) return;
    var target = event.target;
    if (target && typeof target.closest === "function" && target.closest(PASS_THROUGH_SELECTOR)) {
      return;
    }
    send("fullscreen", []);
  }, true);

  // The page's own origin, as scheme, "//" and host: the same text as location.origin for the
  // https origin, and still right for a custom scheme whose origin the engine may report as
  // "null".
  var ownOrigin = (location.protocol + "//" + location.host).toLowerCase();

  function isOwnOrigin(u) {
    if (u.slice(0, ownOrigin.length).toLowerCase() !== ownOrigin) return false;
    var next = u.charAt(ownOrigin.length);
    return next === "" || next === "/" || next === "?" || next === "#";
  }

  function isBackend(u) {
    var hostname;
    try {
      hostname = new URL(u).hostname.toLowerCase();
    } catch (e) {
      return false;
    }
    if (hostname === BACKEND_DOMAIN) return true;
    var suffix = "." + BACKEND_DOMAIN;
    return hostname.length > suffix.length &&
      hostname.slice(hostname.length - suffix.length) === suffix;
  }

  function needsRelay(u) {
    return typeof u === "string" && /^https?:\/\//i.test(u) && !isOwnOrigin(u) && !isBackend(u);
  }

  function relayAddress(u) {
    return RELAY_PREFIX + encodeURIComponent(u);
  }

  window.__mediaProxy = function (u) {
    return needsRelay(u) ? relayAddress(u) : u;
  };

  function hasBody(request) {
    var method = String(request.method || "GET").toUpperCase();
    return method !== "GET" && method !== "HEAD" && typeof request.arrayBuffer === "function";
  }

  // A request with a body is rebuilt around its bytes: handing the old request over as init
  // would carry its body as a stream, which some engines refuse to upload.
  function relayedWithBody(request, body) {
    return new Request(relayAddress(request.url), {
      method: request.method,
      headers: request.headers,
      body: body,
      credentials: request.credentials,
      cache: request.cache,
      redirect: request.redirect,
      referrer: request.referrer,
      referrerPolicy: request.referrerPolicy,
      integrity: request.integrity,
      keepalive: request.keepalive,
      signal: request.signal
    });
  }

  var browserFetch = window.fetch;
  if (typeof browserFetch === "function") {
    window.fetch = function (input, init) {
      if (typeof input === "string") {
        if (needsRelay(input)) input = relayAddress(input);
      } else if (input && typeof input.url === "string" && needsRelay(input.url)) {
        if (hasBody(input)) {
          var request = input;
          return request.arrayBuffer().then(function (body) {
            return browserFetch.call(window, relayedWithBody(request, body), init);
          });
        }
        input = new Request(relayAddress(input.url), input);
      }
      return browserFetch.call(window, input, init);
    };
  }

  var XHR = window.XMLHttpRequest;
  if (XHR && XHR.prototype && typeof XHR.prototype.open === "function") {
    var browserOpen = XHR.prototype.open;
    XHR.prototype.open = function (method, url) {
      var args = Array.prototype.slice.call(arguments);
      if (args.length > 1 && needsRelay(url)) args[1] = relayAddress(url);
      return browserOpen.apply(this, args);
    };
  }
})();
