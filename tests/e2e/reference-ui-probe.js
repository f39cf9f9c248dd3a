// Loaded before the reference UI's scripts by the large-playlist test and benchmark: reports
// to the driver's loopback server what the page shows once the list appears, and how long each
// keystroke in the search field takes to reach the screen. It only reacts to the page's own
// changes and events, so an idle page stays idle.
(function () {
  "use strict";
  var server = window.PROBE_SERVER;
  var grid, scroller;
  var shown = false;
  var keyAt = 0;
  var bodyEndAt = null;  // when the page had the whole playlist: its body read to the end

  // The playlist's response (an address ending in .m3u) notes when its body has been read,
  // whether as a whole text or as a stream.
  var fetchFirst = window.fetch;
  window.fetch = function (input) {
    return fetchFirst.apply(this, arguments).then(function (response) {
      if (/\.m3u$/.test(String(input && input.url || input))) watchBody(response);
      return response;
    });
  };

  function ended(value) {
    if (bodyEndAt === null) bodyEndAt = performance.now();
    return value;
  }

  function watchBody(response) {
    var text = response.text;
    response.text = function () { return text.apply(response, arguments).then(ended); };
    var body = response.body;
    if (!body) return;
    var getReader = body.getReader;
    body.getReader = function () {
      var reader = getReader.apply(body, arguments);
      var read = reader.read;
      reader.read = function () {
        return read.apply(reader, arguments).then(function (part) { return part.done ? ended(part) : part; });
      };
      return reader;
    };
  }

  function report(name, data) {
    fetch(server + "/report?name=" + encodeURIComponent(name), {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(data)
    }).catch(function () {});
  }

  // After the frame that shows the current DOM has been painted.
  function afterPaint(fn) {
    requestAnimationFrame(function () { setTimeout(fn, 0); });
  }

  function text(node, selector) {
    var found = node.querySelector(selector);
    return found ? found.textContent : "";
  }

  function middle(node) {
    var r = node.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }

  function state() {
    var view = scroller.getBoundingClientRect();
    var tiles = Array.prototype.slice.call(grid.querySelectorAll(".channel"));
    var onScreen = tiles.filter(function (tile) {
      var r = tile.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom && r.height > 0;
    });
    return {
      tiles: tiles.map(function (tile) { return text(tile, ".channel-name"); }),
      onScreen: onScreen.length,
      // [label, count, pressed, [x, y] of its middle in the page]
      groups: Array.prototype.map.call(document.querySelectorAll("#group-list .group"), function (b) {
        return [text(b, "span"), Number(text(b, ".count")), b.getAttribute("aria-pressed") === "true", middle(b)];
      }),
      search: document.querySelector("#search").value,
      searchAt: middle(document.querySelector("#search")),
      empty: document.querySelector("#channel-empty").hidden ? "" : text(document, "#channel-empty"),
      screen: [window.screenX, window.screenY],
      at: performance.now()
    };
  }

  document.addEventListener("DOMContentLoaded", function () {
    grid = document.querySelector("#channel-grid");
    scroller = document.querySelector(".channels");
    watch();
  });

  // The grid's first tiles, group clicks and keystrokes in the search field.
  function watch() {
    new MutationObserver(function () {
      if (shown || !grid.querySelector(".channel")) return;
      shown = true;
      afterPaint(function () {
        var s = state();
        s.playlistAt = bodyEndAt;  // on the same clock as s.at
        report("shown", s);
      });
    }).observe(grid, { childList: true, subtree: true });

    document.querySelector("#group-list").addEventListener("click", function () {
      afterPaint(function () { report("group", state()); });
    });

    document.addEventListener("focusin", function (e) {
      if (e.target.id === "search") report("searchFocus", {});
    });
    document.addEventListener("keydown", function (e) {
      if (e.target.id === "search") keyAt = performance.now();
    }, true);
    // Runs after the UI's own input handler (registered on the field itself).
    document.addEventListener("input", function (e) {
      if (e.target.id !== "search") return;
      var started = keyAt;
      afterPaint(function () {
        var s = state();
        s.ms = started ? performance.now() - started : -1;
        report("search", s);
      });
    });
  }
})();
