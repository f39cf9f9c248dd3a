// M3U playlists: fetching (cross-origin addresses go through the shell's page relay) and
// parsing into channels. The text is read once, line by line as it arrives, in slices of a few
// milliseconds, so that a provider's list of tens of thousands of entries never holds up the page.
(function (IXO) {
  "use strict";

  var MOVIE_PATH = /\.(mp4|mkv|m4v|mov|avi|webm)$/i;
  var HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
  var SLICE_MS = 8;
  var NO_GROUP = "Sans groupe";
  var NO_INFO = { attrs: {}, name: "" };

  var now = typeof performance === "object" ? function () { return performance.now(); } : Date.now;

  function isSpace(code) {
    return code === 32 || code === 9;
  }

  // '#EXTINF:-1 tvg-logo="a.png" group-title="Sport, Info",Name' -> { attrs, name }. Values may
  // be quoted (commas inside included) or bare; the name follows the first comma outside quotes.
  function parseExtinf(line) {
    var attrs = {};
    var n = line.length;
    var i = line.indexOf(":") + 1;
    while (i < n) {
      var code = line.charCodeAt(i);
      if (code === 44 /* , */) return { attrs: attrs, name: line.slice(i + 1).trim() };
      if (isSpace(code)) {
        i++;
        continue;
      }
      var start = i;
      while (i < n && (code = line.charCodeAt(i)) !== 61 /* = */ && code !== 44 && !isSpace(code)) i++;
      if (code !== 61) continue;  // the duration, or a word without a value
      var key = line.slice(start, i).toLowerCase();
      var quote = line.charAt(++i);
      var value;
      if (quote === "\"" || quote === "'") {
        var end = line.indexOf(quote, i + 1);
        if (end >= 0) {
          value = line.slice(i + 1, end);
          i = end + 1;
        } else {  // never closed: the value ends where the name begins
          end = line.indexOf(",", i + 1);
          if (end < 0) end = n;
          value = line.slice(i + 1, end);
          i = end;
        }
      } else {
        start = i;
        while (i < n && (code = line.charCodeAt(i)) !== 44 && !isSpace(code)) i++;
        value = line.slice(start, i);
      }
      attrs[key] = value;
    }
    return { attrs: attrs, name: "" };
  }

  function absolute(address, base) {
    if (!address) return "";
    if (HAS_SCHEME.test(address)) return address;
    try {
      return new URL(address, base).href;
    } catch (e) {
      return address;
    }
  }

  function kindOf(url) {
    var end = url.search(/[?#]/);
    return MOVIE_PATH.test(end < 0 ? url : url.slice(0, end)) ? "movie" : "live";
  }

  function startsWith(line, tag) {
    return line.length >= tag.length && line.slice(0, tag.length).toUpperCase() === tag;
  }

  // Reads a playlist given in pieces: write() each piece, then read() until it says it is done.
  function Reader(baseUrl) {
    this.base = baseUrl;
    this.text = "";
    this.at = 0;
    this.info = null;        // the #EXTINF waiting for its address
    this.channels = [];
    this.isPlaylist = false; // an #EXTM3U or #EXTINF line was seen
  }

  Reader.prototype.write = function (piece) {
    this.text = this.text.slice(this.at) + piece;
    this.at = 0;
  };

  // Reads the whole lines written so far (the unfinished last one too when last is true) until
  // the deadline; true when lines are left for another slice.
  Reader.prototype.read = function (deadline, last) {
    var text = this.text;
    var lines = 0;
    while (this.at < text.length) {
      var end = text.indexOf("\n", this.at);
      if (end < 0) {
        if (!last) break;
        end = text.length;
      }
      this.line(text.slice(this.at, end).trim());  // trim() also drops CR and a byte order mark
      this.at = end + 1;
      if (++lines % 256 === 0 && now() > deadline) return true;
    }
    return false;
  };

  Reader.prototype.line = function (line) {
    if (!line) return;
    if (line.charCodeAt(0) === 35 /* # */) {
      if (startsWith(line, "#EXTINF:")) {
        this.info = parseExtinf(line);
        this.isPlaylist = true;
      } else if (startsWith(line, "#EXTGRP:")) {
        if (this.info && !this.info.attrs["group-title"]) this.info.attrs["group-title"] = line.slice(8).trim();
      } else if (startsWith(line, "#EXTM3U")) {
        this.isPlaylist = true;
      }
      return;  // #EXTVLCOPT, comments and other tags
    }
    var info = this.info || NO_INFO;
    this.info = null;
    var url = absolute(line, this.base);
    this.channels.push({
      id: this.channels.length,
      name: info.name || info.attrs["tvg-name"] || url,
      url: url,
      logo: absolute(info.attrs["tvg-logo"], this.base),
      group: info.attrs["group-title"] || NO_GROUP,
      subtitles: absolute(info.attrs.subtitles, this.base),
      kind: kindOf(url)
    });
  };

  // The whole text at once, without yielding (tests, small lists).
  function parse(text, baseUrl) {
    var reader = new Reader(baseUrl);
    reader.write(String(text));
    reader.read(Infinity, true);
    return reader.channels;
  }

  // Hands control back to the page between slices; a message comes back sooner than a timer.
  var yieldThen = (function () {
    if (typeof MessageChannel !== "function") return function (fn) { setTimeout(fn, 0); };
    var waiting = [];
    var channel = new MessageChannel();
    channel.port1.onmessage = function () { waiting.shift()(); };
    return function (fn) {
      waiting.push(fn);
      channel.port2.postMessage(0);
    };
  })();

  // Reads what has been written, a slice at a time.
  function drain(reader, last, onProgress) {
    return new Promise(function (resolve, reject) {
      (function slice() {
        try {
          var more = reader.read(now() + SLICE_MS, last);
          if (onProgress) onProgress(reader.channels.length);
          if (more) yieldThen(slice); else resolve();
        } catch (e) {
          reject(e);
        }
      })();
    });
  }

  function readBody(response, reader, onProgress) {
    var body = response.body;
    if (!body || typeof body.getReader !== "function" || typeof TextDecoder !== "function") {
      return Promise.resolve(response.text()).then(function (text) {
        reader.write(text);
        return drain(reader, true, onProgress);
      });
    }
    var stream = body.getReader();
    var decoder = new TextDecoder("utf-8");
    return (function next() {
      return stream.read().then(function (part) {
        reader.write(part.done ? decoder.decode() : decoder.decode(part.value, { stream: true }));
        return drain(reader, part.done, onProgress).then(function () {
          return part.done ? undefined : next();
        });
      });
    })();
  }

  // Fetches and reads a playlist; onProgress(count) hears how many channels are read so far.
  function load(address, onProgress) {
    return fetch(address, { cache: "no-store" }).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      var reader = new Reader(absolute(address, location.href));
      return readBody(response, reader, onProgress).then(function () {
        if (!reader.isPlaylist) throw new Error("ce n'est pas une liste M3U");
        return reader.channels;
      });
    });
  }

  IXO.playlist = { load: load, parse: parse };
})(window.IXO = window.IXO || {});
