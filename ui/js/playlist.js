// M3U playlists: fetching (cross-origin addresses go through the shell's page relay) and
// parsing into channels.
(function (IXO) {
  "use strict";

  var MOVIE_PATH = /\.(mp4|mkv|m4v|mov|avi|webm)$/i;

  // #EXTINF:-1 tvg-logo="a.png" group-title="Films",Name -> { attrs, name }
  function parseExtinf(line) {
    var body = line.slice(line.indexOf(":") + 1);
    var attrs = {};
    var attrPattern = /([A-Za-z0-9_-]+)="([^"]*)"/g;
    var match;
    var lastAttrEnd = 0;
    while ((match = attrPattern.exec(body)) !== null) {
      attrs[match[1].toLowerCase()] = match[2];
      lastAttrEnd = attrPattern.lastIndex;
    }
    var comma = body.indexOf(",", lastAttrEnd);
    return { attrs: attrs, name: comma >= 0 ? body.slice(comma + 1).trim() : "" };
  }

  function absolute(address, base) {
    if (!address) return "";
    try {
      return new URL(address, base).href;
    } catch (e) {
      return address;
    }
  }

  function kindOf(url) {
    var path = url;
    try {
      path = new URL(url).pathname;
    } catch (e) { /* keep the text */ }
    return MOVIE_PATH.test(path) ? "movie" : "live";
  }

  function parse(text, baseUrl) {
    var lines = String(text).replace(/^\uFEFF/, "").split(/\r?\n/);
    var channels = [];
    var pending = null;
    lines.forEach(function (raw) {
      var line = raw.trim();
      if (!line) return;
      if (/^#EXTINF:/i.test(line)) {
        pending = parseExtinf(line);
        return;
      }
      if (/^#EXTGRP:/i.test(line) && pending) {
        pending.attrs["group-title"] = pending.attrs["group-title"] || line.slice(8).trim();
        return;
      }
      if (line.charAt(0) === "#") return;
      var info = pending || { attrs: {}, name: "" };
      pending = null;
      var url = absolute(line, baseUrl);
      channels.push({
        id: channels.length,
        name: info.name || info.attrs["tvg-name"] || url,
        url: url,
        logo: absolute(info.attrs["tvg-logo"], baseUrl),
        group: info.attrs["group-title"] || "Sans groupe",
        subtitles: absolute(info.attrs.subtitles, baseUrl),
        kind: kindOf(url)
      });
    });
    return channels;
  }

  function load(address) {
    return fetch(address, { cache: "no-store" }).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.text();
    }).then(function (text) {
      if (!/^\s*(\uFEFF)?#EXTM3U/i.test(text) && text.indexOf("#EXTINF") < 0) {
        throw new Error("ce n'est pas une liste M3U");
      }
      return parse(text, absolute(address, location.href));
    });
  }

  IXO.playlist = { load: load, parse: parse };
})(window.IXO = window.IXO || {});
