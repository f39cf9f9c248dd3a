// Start-up: panels and dialogs, the playlist, and the wiring of the views.
(function (IXO) {
  "use strict";

  var $ = IXO.util.$;
  var settings = IXO.util.settings;
  var lastFocus = null;

  // --- Sheets and dialogs: one open at a time, focus kept inside, Escape closes ----------

  function openLayer(layer) {
    closeTopmost();
    lastFocus = document.activeElement;
    layer.hidden = false;
    var first = layer.querySelector("input, button:not([data-close]), select") || layer.querySelector("button");
    if (first) first.focus();
  }

  function closeTopmost() {
    var open = document.querySelector(".sheet:not([hidden]), .ui-modal:not([hidden])");
    if (!open) return false;
    open.hidden = true;
    if (lastFocus && document.contains(lastFocus)) lastFocus.focus();
    return true;
  }

  function anyOpen() {
    return !!document.querySelector(".sheet:not([hidden]), .ui-modal:not([hidden])");
  }

  IXO.ui = { closeTopmost: closeTopmost, closeSheets: closeTopmost, anyOpen: anyOpen };

  function bindLayers() {
    document.querySelectorAll("[data-close]").forEach(function (button) {
      button.addEventListener("click", closeTopmost);
    });
    $("#playlist-dialog").addEventListener("click", function (e) {
      if (e.target === e.currentTarget) closeTopmost();
    });
    $("#open-downloads").addEventListener("click", function () {
      IXO.downloads.render();
      openLayer($("#downloads-panel"));
    });
    $("#open-diagnostics").addEventListener("click", function () {
      openLayer($("#diagnostics-panel"));
      IXO.diagnostics.refresh();
    });
    $("#open-playlist").addEventListener("click", function () {
      $("#playlist-error").hidden = true;
      openLayer($("#playlist-dialog"));
    });
  }

  // --- Playlist --------------------------------------------------------------------------

  function loadPlaylist(address) {
    var error = $("#playlist-error");
    var empty = $("#channel-empty");
    empty.textContent = "Chargement de la liste…";
    return IXO.playlist.load(address, function (count) {
      if (count) empty.textContent = "Chargement de la liste… " + count.toLocaleString("fr-FR") + " chaînes";
    }).then(function (channels) {
      settings.set("playlist", address);
      IXO.channels.set(channels);
      IXO.util.toast(channels.length.toLocaleString("fr-FR") + " chaînes chargées.");
      return true;
    }).catch(function (e) {
      var text = "Impossible de charger la liste : " + e.message;
      error.textContent = text;
      error.hidden = false;
      IXO.channels.set([]);
      IXO.util.toast(text, "error");
      return false;
    });
  }

  function bindPlaylist() {
    $("#playlist-form").addEventListener("submit", function (e) {
      e.preventDefault();
      var address = $("#playlist-url").value.trim();
      loadPlaylist(address).then(function (ok) { if (ok) closeTopmost(); });
    });
    var fromQuery = new URLSearchParams(location.search).get("playlist");
    var address = fromQuery || settings.get("playlist", "");
    $("#playlist-url").value = address;
    if (address) {
      loadPlaylist(address);
    } else {
      openLayer($("#playlist-dialog"));
    }
  }

  function start() {
    $("#no-shell").hidden = IXO.native.available;
    IXO.channels.init(IXO.player.play);
    IXO.player.init();
    IXO.downloads.init();
    IXO.diagnostics.init();
    IXO.keyboard.init();
    bindLayers();
    bindPlaylist();
  }

  start();
})(window.IXO = window.IXO || {});
