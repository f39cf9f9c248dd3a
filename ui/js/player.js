// Playback: the native player's state as its events report it, the full-window overlay with
// its controls and menus, and the inset preview in the now-playing column.
(function (IXO) {
  "use strict";

  var el = IXO.util.el;
  var $ = IXO.util.$;
  var formatTime = IXO.util.formatTime;
  var settings = IXO.util.settings;
  var native = IXO.native;

  var ERROR_KINDS = {
    2: "Le fournisseur ou le réseau ne répond pas correctement.",
    3: "Le flux ne peut pas être décodé.",
    4: "Ce format n’est pas pris en charge."
  };
  var HIDE_CONTROLS_AFTER_MS = 3000;
  // The player's own subtitle size is 100 %; a page scale s gives trunc(s × 42 + 0.5) %, so
  // 2.4 is the normal size.
  var NORMAL_SUBTITLE_SCALE = 2.4;

  var s = {
    channel: null,
    mode: "idle",          // idle | full | preview
    buffering: false,
    paused: false,
    position: 0,
    duration: 0,
    hasProgress: false,
    error: null,
    ended: false,
    audio: [],
    text: [],
    hash: null,
    hashRequest: 0,
    seeking: false
  };
  var hideTimer = null;
  var sentRect = null;      // the video area last given to the shell, as text
  var resizePending = false;

  function api() {
    return native.player;
  }

  // --- Modes and the video area -------------------------------------------------------

  function previewRect() {
    var r = $("#preview-stage").getBoundingClientRect();
    var w = window.innerWidth;
    var h = window.innerHeight;
    if (r.width < 2 || r.height < 2 || !w || !h) return null;
    // Fractions of the window, clipped to it: the shell refuses an area that goes past it.
    var left = Math.max(0, r.left);
    var top = Math.max(0, r.top);
    var right = Math.min(w, r.right);
    var bottom = Math.min(h, r.bottom);
    if (right - left < 2 || bottom - top < 2) return null;
    function frac(v) { return Math.floor(v * 10000) / 10000; }
    return { x: frac(left / w), y: frac(top / h), w: frac((right - left) / w), h: frac((bottom - top) / h) };
  }

  function applyVideoRect() {
    if (!api() || s.mode === "idle") return;
    var rect = (s.mode === "preview" ? previewRect() : null) || { x: 0, y: 0, w: 0, h: 0 };
    var text = [rect.x, rect.y, rect.w, rect.h].join(",");
    if (text === sentRect) return;
    sentRect = text;
    api().setVideoRect(rect.x, rect.y, rect.w, rect.h);
  }

  function applyModeClasses(mode) {
    var root = document.documentElement;
    root.classList.toggle("native-playing", mode !== "idle");
    root.classList.toggle("mode-full", mode === "full");
    root.classList.toggle("mode-preview", mode === "preview");
  }

  function setMode(mode) {
    applyModeClasses(mode);
    // Without room for the preview frame (a narrow window), stepping back from the full
    // window means going back to the list.
    if (mode === "preview" && !previewRect()) {
      applyModeClasses(s.mode);
      stop();
      return;
    }
    s.mode = mode;
    // A stop makes the shell forget an inset area.
    if (mode === "idle") sentRect = null;
    $("#player").hidden = mode !== "full";
    closeMenus();
    // Measuring the frame lays the page out in its new mode first; the shell gets the area
    // before any load that follows, so an inset video never goes fullscreen.
    applyVideoRect();
    if (mode === "full") {
      showControls();
      $("#btn-play").focus();
    }
    render();
  }

  // --- Commands -------------------------------------------------------------------------

  function play(channel) {
    if (!native.available) {
      IXO.util.toast("La lecture demande l’application IXO TV.", "error");
      return;
    }
    s.channel = channel;
    s.buffering = true;
    s.paused = false;
    s.position = 0;
    s.duration = 0;
    s.hasProgress = false;
    s.error = null;
    s.ended = false;
    s.audio = [];
    s.text = [];
    s.hash = null;
    $("#subs-url").value = channel.subtitles || "";
    setMode(s.mode === "preview" && previewRect() ? "preview" : "full");
    api().load(channel.url, channel.kind, 0);
    if (channel.kind !== "live") requestHash();
    IXO.channels.setCurrent(channel);
    tellDesktop(channel);
    render();
  }

  // The desktop's media controls (sound menu, lock screen, media keys) show what plays, and
  // their next / previous buttons zap through the channels shown (the current group).
  function tellDesktop(channel) {
    if (typeof api().setNowPlaying !== "function") return;  // an older shell
    var next = IXO.channels.neighbour(1);
    var previous = IXO.channels.neighbour(-1);
    api().setNowPlaying(channel.name, channel.group || "", channel.logo || "",
      !!next && next !== channel, !!previous && previous !== channel);
  }

  function stop() {
    if (s.mode === "idle") return;
    api().stop();
    s.channel = null;
    IXO.channels.setCurrent(null);
    setMode("idle");
  }

  function togglePause() {
    if (s.mode === "idle" || !api()) return;
    if (s.ended && s.channel) {
      play(s.channel);
    } else if (s.paused) {
      api().play();
    } else {
      api().pause();
    }
  }

  function seekTo(seconds) {
    if (s.mode === "idle" || !(s.duration > 0)) return;
    api().seek(Math.max(0, Math.min(s.duration, seconds)) * 1000);
  }

  function zap(step) {
    var next = IXO.channels.neighbour(step);
    if (next) play(next);
  }

  function requestHash() {
    if (!s.channel || !native.subtitles) return;
    s.hashRequest += 1;
    s.hash = "…";
    native.subtitles.movieHash(s.channel.url, s.hashRequest);
    render();
  }

  function loadExternalSubtitles() {
    var address = $("#subs-url").value.trim();
    if (!address || s.mode === "idle") return;
    fetch(address).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.text();
    }).then(function (vtt) {
      if (!/^\uFEFF?WEBVTT/.test(vtt)) throw new Error("ce n’est pas un fichier WebVTT");
      api().setSubtitle(vtt, "Externe", "fr");
      IXO.util.toast("Sous-titres externes chargés.");
    }).catch(function (e) {
      IXO.util.toast("Sous-titres introuvables : " + e.message, "error");
    });
  }

  function applyFill() {
    if (!api()) return;
    var fill = settings.get("fill", false);
    api().setFill(fill, window.innerWidth, window.innerHeight);
  }

  // --- Rendering ------------------------------------------------------------------------

  function errorText(error) {
    return (ERROR_KINDS[error.code] || "La lecture a échoué.") + " (" + error.message + ")";
  }

  function statusText() {
    if (s.mode === "idle") return "";
    if (s.error) return errorText(s.error);
    if (s.ended) return "Lecture terminée.";
    if (s.buffering) return "Chargement…";
    if (s.paused) return "En pause";
    if (s.duration > 0) return formatTime(s.position) + " / " + formatTime(s.duration);
    return s.hasProgress ? "En direct" : "Lecture";
  }

  function setIcon(button, icon, label) {
    button.querySelector("use").setAttribute("href", "#i-" + icon);
    button.setAttribute("aria-label", label);
    button.title = label;
  }

  function render() {
    var playing = s.mode !== "idle";
    var live = s.hasProgress && !(s.duration > 0);
    var name = s.channel ? s.channel.name : "Choisissez une chaîne";
    var movie = !!(s.channel && s.channel.kind !== "live");

    $("#np-title").textContent = name;
    var status = $("#np-status");
    status.textContent = statusText();
    status.classList.toggle("error", !!s.error);
    $("#np-toggle").disabled = !playing || !!s.error;
    $("#np-stop").disabled = !playing;
    $("#np-expand").disabled = !playing || s.mode === "full";
    $("#np-download").disabled = !playing || !movie || !native.downloads;
    $("#np-hash-button").disabled = !playing || !native.subtitles;
    var npToggle = $("#np-toggle");
    npToggle.querySelector("use").setAttribute("href", s.paused || s.ended ? "#i-play" : "#i-pause");
    npToggle.querySelector("span").textContent = s.paused || s.ended ? "Lecture" : "Pause";
    var hashText = s.hash === null ? "" : "Empreinte : " + (s.hash || "indisponible");
    $("#np-hash").hidden = !hashText;
    $("#np-hash").textContent = hashText;

    $("#player-title").textContent = name;
    $("#live-badge").hidden = !live;
    $("#player-download").hidden = !movie || !native.downloads;
    $("#player-spinner").hidden = !(playing && s.buffering && !s.error && !s.ended);

    var message = $("#player-message");
    message.textContent = "";
    message.classList.toggle("error", !!s.error);
    if (s.error) {
      message.appendChild(el("strong", {}, "Lecture impossible"));
      message.appendChild(document.createTextNode(errorText(s.error)));
    } else if (s.ended) {
      message.appendChild(el("strong", {}, "Lecture terminée"));
      message.appendChild(document.createTextNode("Appuyez sur Lecture pour revoir."));
    }
    message.hidden = !message.firstChild;

    setIcon($("#btn-play"), s.paused || s.ended ? "play" : "pause", s.paused || s.ended ? "Lecture" : "Pause");
    $("#btn-play").disabled = !!s.error;
    var seek = $("#seek");
    seek.closest(".seek-row").classList.toggle("live", live);
    seek.disabled = !(s.duration > 0);
    seek.max = String(Math.max(0, Math.floor(s.duration)));
    if (!s.seeking) seek.value = String(Math.floor(s.position));
    seek.setAttribute("aria-valuetext", formatTime(s.position) + " sur " + formatTime(s.duration));
    $("#time-position").textContent = formatTime(s.seeking ? Number(seek.value) : s.position);
    $("#time-duration").textContent = live ? "Direct" : formatTime(s.duration);
    $("#btn-audio").disabled = s.audio.length < 2;
    $("#btn-text").disabled = s.text.length < 2;
    $("#buffer-note").textContent = s.buffering && !s.error ? "Mise en mémoire tampon…" : "";
  }

  function renderTrackMenu(menu, entries, choose) {
    menu.textContent = "";
    entries.forEach(function (entry) {
      menu.appendChild(el("button", {
        type: "button",
        role: "menuitemradio",
        "aria-checked": String(!!entry.active),
        onclick: function () {
          choose(entry.index);
          closeMenus();
        }
      }, entry.label));
    });
    if (!entries.length) menu.appendChild(el("div.menu-empty", {}, "Aucune piste"));
  }

  // --- Menus and controls visibility -----------------------------------------------------

  function openMenu(button, menu) {
    var wasOpen = !menu.hidden;
    closeMenus();
    if (wasOpen) return;
    menu.hidden = false;
    button.setAttribute("aria-expanded", "true");
    var first = menu.querySelector("[aria-checked=true]") || menu.querySelector("button, select, input");
    if (first) first.focus();
  }

  // Closes any open menu; true when one was open.
  function closeMenus() {
    var closed = false;
    document.querySelectorAll(".player .menu").forEach(function (menu) {
      if (!menu.hidden) closed = true;
      menu.hidden = true;
    });
    document.querySelectorAll(".player [aria-expanded]").forEach(function (b) {
      b.setAttribute("aria-expanded", "false");
    });
    return closed;
  }

  function showControls() {
    var player = $("#player");
    player.classList.remove("controls-hidden");
    clearTimeout(hideTimer);
    hideTimer = setTimeout(function () {
      var menuOpen = document.querySelector(".player .menu:not([hidden])");
      var focusInside = player.contains(document.activeElement) &&
        document.activeElement.matches("input, select");
      if (s.mode === "full" && !s.paused && !s.error && !s.ended && !menuOpen && !focusInside) {
        player.classList.add("controls-hidden");
      }
    }, HIDE_CONTROLS_AFTER_MS);
  }

  // --- Native events --------------------------------------------------------------------

  function listen() {
    native.on("player:state", function (p) {
      s.buffering = !!p.buffering;
      s.paused = !!p.paused;
      if (!s.buffering) s.ended = false;
      if (s.paused) showControls();
      render();
    });
    native.on("player:progress", function (p) {
      s.position = Number(p.position) || 0;
      s.duration = Number(p.duration) || 0;
      s.hasProgress = true;
      render();
    });
    native.on("player:error", function (p) {
      s.error = { code: p.code, message: String(p.message || "") };
      s.buffering = false;
      showControls();
      render();
    });
    native.on("player:ended", function () {
      s.ended = true;
      s.buffering = false;
      showControls();
      render();
    });
    native.on("player:tracks", function (p) {
      s.audio = Array.isArray(p.audio) ? p.audio : [];
      s.text = Array.isArray(p.text) ? p.text : [];
      renderTrackMenu($("#menu-audio"), s.audio, function (i) { api().selectAudio(i); });
      renderTrackMenu($("#menu-text"), s.text, function (i) { api().selectText(i); });
      render();
    });
    native.on("media", function (action) {
      if (s.mode === "idle") return;
      if (action === "next") zap(1);
      else if (action === "previous") zap(-1);
      else if (action === "stop") stop();  // the desktop stopped the player: back to the list
    });
    native.on("moviehash", function (answer) {
      if (answer.id !== s.hashRequest) return;
      s.hash = answer.hash || "";
      render();
    });
  }

  // --- Wiring ---------------------------------------------------------------------------

  function bindSettings() {
    var subscale = $("#set-subscale");
    var buffer = $("#set-buffer");
    var rate = $("#set-rate");
    subscale.value = String(settings.get("subtitleScale", NORMAL_SUBTITLE_SCALE));
    buffer.value = settings.get("bufferLevel", "SMALL");
    rate.value = "1";
    var fillValue = settings.get("fill", false) ? "fill" : "fit";
    document.querySelector("input[name=fill][value=" + fillValue + "]").checked = true;

    subscale.addEventListener("change", function () {
      settings.set("subtitleScale", Number(subscale.value));
      if (api()) api().setSubtitleScale(Number(subscale.value));
    });
    buffer.addEventListener("change", function () {
      settings.set("bufferLevel", buffer.value);
      if (api()) api().setBufferLevel(buffer.value);
    });
    rate.addEventListener("change", function () {
      if (api()) api().setRate(Number(rate.value));
    });
    document.querySelectorAll("input[name=fill]").forEach(function (radio) {
      radio.addEventListener("change", function () {
        settings.set("fill", radio.value === "fill" && radio.checked);
        applyFill();
      });
    });
    $("#menu-settings").addEventListener("submit", function (e) { e.preventDefault(); });
    $("#subs-load").addEventListener("click", loadExternalSubtitles);
    $("#subs-clear").addEventListener("click", function () {
      if (api() && s.mode !== "idle") api().setSubtitle("", "", "");
    });

    // The shell keeps these for the next streams; give it the choices saved earlier.
    if (api()) {
      if (settings.get("subtitleScale", null) !== null) api().setSubtitleScale(Number(subscale.value));
      if (settings.get("bufferLevel", null) !== null) api().setBufferLevel(buffer.value);
      if (settings.get("fill", false)) applyFill();
    }
  }

  function bindControls() {
    $("#btn-play").addEventListener("click", togglePause);
    $("#np-toggle").addEventListener("click", togglePause);
    $("#btn-stop").addEventListener("click", stop);
    $("#np-stop").addEventListener("click", stop);
    $("#btn-preview").addEventListener("click", function () { setMode("preview"); });
    $("#player-back").addEventListener("click", function () { setMode("preview"); });
    $("#np-expand").addEventListener("click", function () { setMode("full"); });
    $("#btn-fullscreen").addEventListener("click", native.toggleWindowFullscreen);
    $("#np-hash-button").addEventListener("click", requestHash);
    [$("#np-download"), $("#player-download")].forEach(function (b) {
      b.addEventListener("click", function () { if (s.channel) IXO.downloads.start(s.channel); });
    });
    $("#btn-audio").addEventListener("click", function () { openMenu($("#btn-audio"), $("#menu-audio")); });
    $("#btn-text").addEventListener("click", function () { openMenu($("#btn-text"), $("#menu-text")); });
    $("#btn-settings").addEventListener("click", function () {
      openMenu($("#btn-settings"), $("#menu-settings"));
    });

    var seek = $("#seek");
    seek.addEventListener("input", function () {
      s.seeking = true;
      $("#time-position").textContent = formatTime(Number(seek.value));
    });
    seek.addEventListener("change", function () {
      s.seeking = false;
      seekTo(Number(seek.value));
    });

    var player = $("#player");
    ["mousemove", "pointerdown", "focusin"].forEach(function (type) {
      player.addEventListener(type, showControls);
    });
    document.addEventListener("pointerdown", function (e) {
      if (!e.target.closest(".menu-anchor")) closeMenus();
    });
    window.addEventListener("resize", function () {
      if (resizePending) return;
      resizePending = true;
      requestAnimationFrame(function () {
        resizePending = false;
        applyVideoRect();
        if (settings.get("fill", false)) applyFill();
      });
    });
  }

  IXO.player = {
    init: function () {
      bindSettings();
      bindControls();
      listen();
      render();
    },
    play: play,
    stop: stop,
    togglePause: togglePause,
    seekBy: function (seconds) { seekTo(s.position + seconds); },
    zap: zap,
    setMode: setMode,
    mode: function () { return s.mode; },
    closeMenus: closeMenus,
    showControls: showControls
  };
})(window.IXO = window.IXO || {});
