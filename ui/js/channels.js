// The channel browser: groups, search and the grid of channels. The grid holds elements only for
// the rows on screen (and a row or two around them), so a list of any length costs the same;
// logos are asked for only once their tile has stayed on screen. The grid is one keyboard stop:
// the arrows, Page Up/Down, Home and End move a cursor over the tiles, Enter or Space plays.
(function (IXO) {
  "use strict";

  var el = IXO.util.el;
  var $ = IXO.util.$;
  var ALL = IXO.ChannelIndex.ALL;
  var OVERSCAN_ROWS = 2;
  var LOGO_DELAY_MS = 120;   // logos wait until the list stops moving

  var index = new IXO.ChannelIndex([]);
  var group = ALL;
  var query = "";
  var shown = [];            // positions in the playlist of the channels listed, in order
  var current = null;        // the channel playing (ids repeat from one playlist to the next)
  var cursor = -1;           // keyboard cursor, as an index into shown
  var onChoose = function () {};

  var scroller, grid;
  var tiles = new Map();     // index into shown -> its element, for the rows rendered
  var pitch = 0;             // row height plus the gap, measured from a tile; 0: to measure
  var frameAsked = false;
  var logoTimer = null;
  var keyTimer = null;
  var failedLogos = new Set();

  function initials(name) {
    return name.split(/\s+/).filter(Boolean).slice(0, 2).map(function (w) {
      return w.charAt(0).toUpperCase();
    }).join("");
  }

  function tile(at) {
    var channel = index.channels[shown[at]];
    var node = el("li.channel", {
      id: "channel-" + channel.id,
      role: "option",
      title: channel.name,
      "aria-current": channel === current ? "true" : null,
      "aria-selected": String(at === cursor)
    },
    el("span.logo-box", {}, el("span.logo-fallback", { "aria-hidden": "true" }, initials(channel.name))),
    el("span.channel-name", {}, channel.name),
    el("span.channel-kind", {}, channel.kind === "live" ? "Direct" : "Film"));
    node.dataset.at = String(at);
    if (at === cursor) node.classList.add("cursor");
    return node;
  }

  // Shows the logo in place of the initials once it has loaded; a logo that fails keeps the
  // initials and is not asked for again.
  function showLogo(node) {
    var channel = index.channels[shown[Number(node.dataset.at)]];
    var address = channel.logo;
    if (!address || failedLogos.has(address) || node.querySelector("img")) return;
    var box = node.firstChild;
    var img = el("img.logo", { alt: "", hidden: true });
    img.addEventListener("load", function () {
      img.hidden = false;
      if (box.firstChild !== img) box.firstChild.remove();
    });
    img.addEventListener("error", function () {
      failedLogos.add(address);
      img.remove();
    });
    box.appendChild(img);
    img.src = IXO.native.mediaAddress(address);
  }

  // --- Geometry ----------------------------------------------------------------------------

  function columns() {
    var tracks = getComputedStyle(grid).gridTemplateColumns.split(" ").filter(Boolean).length;
    return Math.max(1, tracks);
  }

  function rowGap() {
    return parseFloat(getComputedStyle(grid).rowGap) || 0;
  }

  // Rows [first, end) within the scrolled view.
  function rowsOnScreen(cols) {
    var top = scroller.scrollTop - grid.offsetTop;
    var rows = Math.ceil(shown.length / cols);
    var first = Math.max(0, Math.floor(top / pitch));
    var end = Math.min(rows, Math.ceil((top + scroller.clientHeight) / pitch));
    return { first: Math.min(first, rows), end: Math.max(end, 0), rows: rows };
  }

  // --- Rendering ---------------------------------------------------------------------------

  function clearTiles() {
    grid.textContent = "";
    tiles.clear();
  }

  // Makes the grid hold the tiles of [from, to) in order, reusing the ones it has.
  function fill(from, to) {
    tiles.forEach(function (node, at) {
      if (at < from || at >= to) {
        node.remove();
        tiles.delete(at);
      }
    });
    var before = grid.firstChild;
    for (var at = from; at < to; at++) {
      var node = tiles.get(at);
      if (node) {
        before = node.nextSibling;
      } else {
        node = tile(at);
        tiles.set(at, node);
        grid.insertBefore(node, before);
      }
    }
  }

  function update() {
    frameAsked = false;
    if (!shown.length) {
      clearTiles();
      grid.style.paddingTop = grid.style.height = "";
      return;
    }
    var cols = columns();
    if (!pitch) {
      // One row at the top of what was shown gives the height of every row.
      var guess = tiles.size ? Math.min.apply(null, Array.from(tiles.keys())) : 0;
      guess -= guess % cols;
      fill(guess, Math.min(shown.length, guess + cols));
      var height = tiles.get(guess).getBoundingClientRect().height;  // fractional: no drift over many rows
      if (!height) return;  // not laid out (the list is hidden): measured when it shows
      pitch = height + rowGap();
    }
    var view = rowsOnScreen(cols);
    var first = Math.max(0, view.first - OVERSCAN_ROWS);
    var end = Math.min(view.rows, view.end + OVERSCAN_ROWS);
    grid.style.paddingTop = first * pitch + "px";
    grid.style.height = view.rows * pitch - rowGap() + "px";
    fill(first * cols, Math.min(shown.length, end * cols));
    clearTimeout(logoTimer);
    logoTimer = setTimeout(showLogosOnScreen, LOGO_DELAY_MS);
  }

  function showLogosOnScreen() {
    logoTimer = null;
    if (!pitch || !shown.length) return;
    var cols = columns();
    var view = rowsOnScreen(cols);
    for (var at = view.first * cols; at < Math.min(shown.length, view.end * cols); at++) {
      if (tiles.has(at)) showLogo(tiles.get(at));
    }
  }

  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(update);
  }

  function renderEmpty() {
    var empty = $("#channel-empty");
    empty.hidden = shown.length > 0;
    empty.textContent = index.channels.length ? "Aucune chaîne ne correspond à la recherche." :
      "Aucune liste chargée : choisissez une liste de lecture.";
  }

  // The list for the group and the search, from its top.
  function refilter() {
    shown = index.find(group, query);
    grid.tabIndex = shown.length ? 0 : -1;  // an empty grid is no keyboard stop
    cursor = -1;
    grid.removeAttribute("aria-activedescendant");
    clearTiles();
    scroller.scrollTop = 0;
    renderEmpty();
    update();
  }

  function renderGroups() {
    var list = $("#group-list");
    list.textContent = "";
    index.groups().forEach(function (g) {
      list.appendChild(el("li", {},
        el("button.group", {
          type: "button",
          "aria-pressed": String(g.name === group),
          onclick: function () {
            group = g.name;
            list.querySelectorAll(".group").forEach(function (b) {
              b.setAttribute("aria-pressed", String(b === this));
            }, this);
            refilter();
          }
        }, el("span", {}, g.name === ALL ? "Toutes les chaînes" : g.name),
        el("span.count", {}, String(g.count)))));
    });
  }

  // Folds the names for the search a slice at a time once the list is on screen.
  function prepareSearch() {
    clearTimeout(keyTimer);
    keyTimer = index.prepare(IXO.ChannelIndex.KEY_SLICE) ? setTimeout(prepareSearch, 0) : null;
  }

  // --- Keyboard cursor ---------------------------------------------------------------------

  // Moves the cursor to the tile at `at`, scrolling it into view unless told not to.
  function setCursor(at, stay) {
    var old = tiles.get(cursor);
    if (old) {
      old.classList.remove("cursor");
      old.setAttribute("aria-selected", "false");
    }
    cursor = Math.max(0, Math.min(shown.length - 1, at));
    if (!stay) reveal(cursor);
    var node = tiles.get(cursor);
    if (node) {
      node.classList.add("cursor");
      node.setAttribute("aria-selected", "true");
      grid.setAttribute("aria-activedescendant", node.id);
    }
  }

  // Scrolls just enough for the tile at `at` to be on screen, and renders it.
  function reveal(at) {
    if (!pitch) update();
    var row = Math.floor(at / columns());
    var gap = rowGap();  // a margin, so the cursor's outline shows whole
    var top = grid.offsetTop + row * pitch - gap;
    var bottom = top + pitch + gap;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (bottom > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = bottom - scroller.clientHeight;
    update();
  }

  // The first tile whose row is wholly on screen.
  function firstOnScreen() {
    if (!pitch) return 0;
    var row = Math.ceil((scroller.scrollTop - grid.offsetTop) / pitch);
    return Math.max(0, Math.min(shown.length - 1, row * columns()));
  }

  function onGridKey(e) {
    if (e.altKey || e.ctrlKey || e.metaKey || !shown.length) return;
    var cols = columns();
    var page = Math.max(1, Math.floor(scroller.clientHeight / (pitch || 1))) * cols;
    var from = cursor < 0 ? firstOnScreen() : cursor;
    var moves = {
      ArrowRight: from + 1, ArrowLeft: from - 1, ArrowDown: from + cols, ArrowUp: from - cols,
      PageDown: from + page, PageUp: from - page, Home: 0, End: shown.length - 1
    };
    grid.classList.add("keys");
    if (e.key in moves) {
      setCursor(cursor < 0 ? from : moves[e.key]);
    } else if ((e.key === "Enter" || e.key === " ") && cursor >= 0) {
      onChoose(index.channels[shown[cursor]]);
    } else {
      return;
    }
    e.preventDefault();
  }

  function bindGrid() {
    scroller = $(".channels");
    grid = $("#channel-grid");
    scroller.addEventListener("scroll", askFrame, { passive: true });
    if (typeof ResizeObserver === "function") {
      new ResizeObserver(function () {
        pitch = 0;
        askFrame();
      }).observe(scroller);
    }
    grid.addEventListener("keydown", onGridKey);
    grid.addEventListener("pointerdown", function () { grid.classList.remove("keys"); });
    grid.addEventListener("focus", function () {
      if (cursor < 0 && shown.length) setCursor(firstOnScreen(), true);
    });
    grid.addEventListener("click", function (e) {
      var node = e.target.closest(".channel");
      if (!node) return;
      setCursor(Number(node.dataset.at), true);
      onChoose(index.channels[shown[cursor]]);
    });
  }

  IXO.channels = {
    init: function (choose) {
      onChoose = choose;
      bindGrid();
      $("#search").addEventListener("input", function (e) {
        query = e.target.value;
        refilter();
      });
      renderGroups();
      refilter();
    },
    set: function (list) {
      index = new IXO.ChannelIndex(list);
      group = ALL;
      renderGroups();
      refilter();
      prepareSearch();
    },
    setCurrent: function (channel) {
      current = channel;
      tiles.forEach(function (node, at) {
        if (index.channels[shown[at]] === channel) {
          node.setAttribute("aria-current", "true");
        } else {
          node.removeAttribute("aria-current");
        }
      });
    },
    // The channel after (step 1) or before (step -1) the one playing, in the order of the group
    // chosen in the list (the search does not narrow it), wrapping around; from a channel that
    // is not in that group, its first (or last) one. Null when the group is empty.
    neighbour: function (step) {
      var from = current && index.channels[current.id] === current ? current.id : null;
      return index.neighbour(group, from, step);
    }
  };
})(window.IXO = window.IXO || {});
