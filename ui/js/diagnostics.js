// The diagnostics panel: versions, the player's statistics and the window geometry as the
// shell reports them, and the updater when the shell can update itself.
(function (IXO) {
  "use strict";

  var el = IXO.util.el;
  var $ = IXO.util.$;
  var native = IXO.native;

  var STATES = ["inactif", "ouverture", "mise en mémoire tampon", "lecture", "pause", "arrêté",
    "terminé", "erreur"];
  var yesNo = function (v) { return v ? "oui" : "non"; };

  var STATS_FIELDS = [
    ["ok", "Statistiques disponibles", yesNo],
    ["state", "État", function (v) { return STATES[v] || String(v); }],
    ["width", "Image", function (v, p) { return p.width && p.height ? p.width + " × " + p.height : "—"; }],
    ["inputKbps", "Débit reçu", function (v) { return v + " kbit/s"; }],
    ["videoDecoded", "Images décodées"],
    ["displayed", "Images affichées"],
    ["lostPictures", "Images perdues"],
    ["audioDecoded", "Blocs audio décodés"],
    ["audioPlayed", "Blocs audio joués"],
    ["audioLost", "Blocs audio perdus"],
    ["audioTrack", "Piste audio (id)"],
    ["spu", "Sous-titres (id)", function (v) { return v < 0 ? "aucun" : String(v); }],
    ["subScale", "Taille des sous-titres"],
    ["volume", "Volume"]
  ];
  var GEOM_FIELDS = [
    ["x", "Vidéo", function (v, p) { return p.w + " × " + p.h + " à (" + p.x + ", " + p.y + ")"; }],
    ["cw", "Zone cliente", function (v, p) { return p.cw + " × " + p.ch; }],
    ["visible", "Vidéo visible", yesNo],
    ["vw", "Largeur d’aperçu", function (v) { return v > 0 ? Math.round(v * 100) + " %" : "fenêtre entière"; }],
    ["full", "Plein écran", yesNo],
    ["active", "Vidéo active", yesNo],
    ["userWindowed", "Fenêtré par l’utilisateur", yesNo]
  ];

  function fill(list, fields, payload, missing) {
    list.textContent = "";
    if (!payload) {
      list.appendChild(el("dt", {}, "Réponse"));
      list.appendChild(el("dd", {}, missing));
      return;
    }
    fields.forEach(function (f) {
      var format = f[2] || String;
      list.appendChild(el("dt", {}, f[1]));
      list.appendChild(el("dd", {}, format(payload[f[0]], payload)));
    });
  }

  function refresh() {
    if (!native.shell) {
      fill($("#diag-stats"), [], null, "Indisponible hors de l’application IXO TV.");
      fill($("#diag-geom"), [], null, "Indisponible hors de l’application IXO TV.");
      return;
    }
    var button = $("#diag-refresh");
    button.disabled = true;
    Promise.all([native.shell.stats(), native.shell.geom()]).then(function (answers) {
      fill($("#diag-stats"), STATS_FIELDS, answers[0], "Pas de réponse (lecteur indisponible).");
      fill($("#diag-geom"), GEOM_FIELDS, answers[1], "Pas de réponse.");
    }).finally(function () { button.disabled = false; });
  }

  function showBuildId() {
    fetch("build-id.txt", { cache: "no-store" }).then(function (r) {
      return r.ok ? r.text() : "";
    }).then(function (text) {
      $("#diag-build").textContent = text.trim() || "inconnue";
    }).catch(function () {
      $("#diag-build").textContent = "inconnue";
    });
  }

  function setUpdateStatus(text, isError) {
    var status = $("#update-status");
    status.textContent = text;
    status.classList.toggle("error", !!isError);
  }

  function bindUpdater() {
    if (!native.updater) return;
    $("#updater").hidden = false;
    var current = "";
    try {
      current = JSON.parse(native.updater.version()).name;
    } catch (e) { /* shown without the version */ }
    setUpdateStatus(current ? "Version installée : " + current : "");
    $("#update-form").addEventListener("submit", function (e) {
      e.preventDefault();
      native.updater.install($("#update-url").value.trim(), $("#update-sha").value.trim().toLowerCase());
      $("#update-form").querySelector("button").disabled = true;
      setUpdateStatus("Téléchargement de la mise à jour…");
    });
    native.on("update", function (u) {
      var progress = $("#update-progress");
      if (u.type === "progress") {
        progress.hidden = false;
        progress.value = Number(u.value) || 0;
        setUpdateStatus("Téléchargement : " + progress.value + " %");
      } else if (u.type === "error") {
        progress.hidden = true;
        $("#update-form").querySelector("button").disabled = false;
        setUpdateStatus("Échec de la mise à jour : " + u.value, true);
      } else if (u.type === "installing") {
        progress.value = 100;
        setUpdateStatus("Installation : l’application va redémarrer.");
      }
    });
  }

  IXO.diagnostics = {
    init: function () {
      $("#diag-version").textContent = native.version || "hors application";
      showBuildId();
      bindUpdater();
      $("#diag-refresh").addEventListener("click", refresh);
    },
    refresh: refresh
  };
})(window.IXO = window.IXO || {});
