// Keyboard control: Space plays or pauses, the arrows seek (left, right) and change channel
// (up, down) while a video fills the window, F toggles fullscreen and Escape steps back.
(function (IXO) {
  "use strict";

  var SEEK_STEP_S = 10;

  function typing(target) {
    return target.matches("input, select, textarea, [contenteditable]");
  }

  function onKey(e) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
    var player = IXO.player;
    var mode = player.mode();
    var target = e.target;

    if (e.key === "Escape") {
      if (IXO.ui.closeTopmost() || player.closeMenus()) {
        e.preventDefault();
      } else if (mode === "full") {
        player.setMode("preview");
        e.preventDefault();
      }
      return;
    }
    if (typing(target) || IXO.ui.anyOpen()) return;

    var handled = true;
    if (e.key === " " || e.key === "k") {
      // A focused button keeps Space for itself.
      if (target.matches("button, a") && e.key === " ") return;
      player.togglePause();
    } else if (e.key === "f" || e.key === "F") {
      IXO.native.toggleWindowFullscreen();
    } else if (mode === "full" && e.key === "ArrowLeft") {
      player.seekBy(-SEEK_STEP_S);
    } else if (mode === "full" && e.key === "ArrowRight") {
      player.seekBy(SEEK_STEP_S);
    } else if (mode === "full" && e.key === "ArrowUp") {
      player.zap(-1);
    } else if (mode === "full" && e.key === "ArrowDown") {
      player.zap(1);
    } else {
      handled = false;
    }
    if (handled) {
      e.preventDefault();
      if (mode === "full") player.showControls();
    }
  }

  IXO.keyboard = {
    init: function () { document.addEventListener("keydown", onKey); }
  };
})(window.IXO = window.IXO || {});
