// The channel browser: groups, search and the grid of channels.
(function (IXO) {
  "use strict";

  var el = IXO.util.el;
  var $ = IXO.util.$;
  var ALL = "";

  var channels = [];
  var group = ALL;
  var query = "";
  var current = null;
  var onChoose = function () {};

  function normalise(text) {
    return String(text).toLowerCase().normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  }

  function visible() {
    var q = normalise(query.trim());
    return channels.filter(function (c) {
      return (group === ALL || c.group === group) && (!q || normalise(c.name).indexOf(q) >= 0);
    });
  }

  function initials(name) {
    return name.split(/\s+/).filter(Boolean).slice(0, 2).map(function (w) {
      return w.charAt(0).toUpperCase();
    }).join("");
  }

  function logo(channel) {
    var fallback = el("span.logo-fallback", { "aria-hidden": "true" }, initials(channel.name));
    if (!channel.logo) return fallback;
    var img = el("img.logo", { alt: "", loading: "lazy", src: IXO.native.mediaAddress(channel.logo) });
    img.addEventListener("error", function () { img.replaceWith(fallback); });
    return img;
  }

  function renderGroups() {
    var counts = {};
    channels.forEach(function (c) { counts[c.group] = (counts[c.group] || 0) + 1; });
    var list = $("#group-list");
    list.textContent = "";
    [ALL].concat(Object.keys(counts)).forEach(function (name) {
      var label = name === ALL ? "Toutes les chaînes" : name;
      var count = name === ALL ? channels.length : counts[name];
      list.appendChild(el("li", {},
        el("button.group", {
          type: "button",
          "aria-pressed": String(name === group),
          onclick: function () { group = name; renderGroups(); renderGrid(); }
        }, el("span", {}, label), el("span.count", {}, String(count)))));
    });
  }

  function renderGrid() {
    var grid = $("#channel-grid");
    var shown = visible();
    grid.textContent = "";
    shown.forEach(function (channel) {
      grid.appendChild(el("li", {},
        el("button.channel", {
          type: "button",
          title: channel.name,
          "aria-current": current && current.id === channel.id ? "true" : null,
          onclick: function () { onChoose(channel); }
        },
        el("span.logo-box", {}, logo(channel)),
        el("span.channel-name", {}, channel.name),
        el("span.channel-kind", {}, channel.kind === "live" ? "Direct" : "Film"))));
    });
    var empty = $("#channel-empty");
    empty.hidden = shown.length > 0;
    empty.textContent = channels.length ? "Aucune chaîne ne correspond à la recherche." :
      "Aucune liste chargée : choisissez une liste de lecture.";
  }

  // The channel after (or before) the current one in what is shown, for zapping.
  function neighbour(step) {
    var shown = visible();
    if (!shown.length) return null;
    var at = current ? shown.findIndex(function (c) { return c.id === current.id; }) : -1;
    return shown[(at + step + shown.length) % shown.length];
  }

  IXO.channels = {
    init: function (choose) {
      onChoose = choose;
      $("#search").addEventListener("input", function (e) {
        query = e.target.value;
        renderGrid();
      });
      renderGroups();
      renderGrid();
    },
    set: function (list) {
      channels = list;
      group = ALL;
      renderGroups();
      renderGrid();
    },
    setCurrent: function (channel) {
      current = channel;
      renderGrid();
    },
    neighbour: neighbour
  };
})(window.IXO = window.IXO || {});
