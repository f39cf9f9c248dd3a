// Loaded before the reference UI's scripts by the end-to-end test of the page heard during
// playback and by the host benchmark: reports where the first channel tile is on the screen once
// the list shows (with window.PROBE_PLAY, clicks it itself, on any desktop), and every change of
// the player's controls between shown and faded. It only reacts to the page's own changes, so it
// adds no work of its own while the video plays.
(function () {
  "use strict";
  var server = window.PROBE_SERVER;
  var tileSent = false;
  var controlsHidden = null;

  function report(name, data) {
    fetch(server + "/report?name=" + encodeURIComponent(name), {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(data)
    }).catch(function () {});
  }

  function look() {
    var tile = document.querySelector(".channel");
    if (!tileSent && tile && tile.getBoundingClientRect().width > 0) {
      tileSent = true;
      var r = tile.getBoundingClientRect();
      report("tile", { at: [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)] });
      if (window.PROBE_PLAY) tile.click();
    }
    var player = document.getElementById("player");
    if (player && !player.hidden) {
      var hidden = player.classList.contains("controls-hidden");
      if (hidden !== controlsHidden) {
        controlsHidden = hidden;
        report(hidden ? "controlsFaded" : "controlsShown", {});
      }
    }
  }

  new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true,
                                                 attributeFilter: ["class", "hidden"] });
})();
