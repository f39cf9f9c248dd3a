// Downloads for offline viewing. The shell keeps the transfers and their rows (status, bytes,
// file address); the page keeps what the rows lack (title, source) under the same ids.
(function (IXO) {
  "use strict";

  var el = IXO.util.el;
  var $ = IXO.util.$;
  var native = IXO.native;
  var settings = IXO.util.settings;

  var STATUS = { PENDING: 1, RUNNING: 2, DONE: 8, FAILED: 16 };
  var REASONS = {
    "-1": "erreur réseau",
    "-2": "transfert interrompu avant la fin",
    "-3": "erreur d’écriture du fichier",
    "400": "adresse invalide"
  };

  function known() {
    return settings.get("downloads", []);
  }

  function remember(list) {
    settings.set("downloads", list);
  }

  function rows() {
    if (!native.downloads) return {};
    var ids = known().map(function (d) { return d.id; });
    var byId = {};
    JSON.parse(native.downloads.query(JSON.stringify(ids))).forEach(function (row) {
      byId[row.id] = row;
    });
    return byId;
  }

  // A plain file name: no folder separators or characters that file systems refuse.
  function cleanName(text) {
    return text.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, " ").replace(/^[\s.]+|[\s.]+$/g, "");
  }

  function fileNameFor(channel) {
    var last = "";
    try {
      last = cleanName(decodeURIComponent(new URL(channel.url).pathname.split("/").pop()));
    } catch (e) { /* no usable name in the address */ }
    if (/\.[a-z0-9]{2,4}$/i.test(last)) return last;
    return (cleanName(channel.name) || "video") + ".mp4";
  }

  function statusOf(row) {
    if (!row) return { text: "En attente de l’application…", kind: "" };
    if (row.status === STATUS.DONE) {
      return { text: "Terminé · " + IXO.util.formatBytes(row.total > 0 ? row.total : row.done), kind: "done" };
    }
    if (row.status === STATUS.FAILED) {
      var reason = REASONS[String(row.reason)] || "HTTP " + row.reason;
      return { text: "Échec : " + reason, kind: "failed" };
    }
    if (row.status === STATUS.RUNNING) {
      var amount = IXO.util.formatBytes(row.done);
      if (row.total > 0) {
        return { text: Math.floor(row.done * 100 / row.total) + " % · " + amount + " sur " +
          IXO.util.formatBytes(row.total), kind: "" };
      }
      return { text: "En cours · " + amount, kind: "" };
    }
    return { text: "En attente", kind: "" };
  }

  function render() {
    var list = $("#downloads-list");
    var items = known();
    var byId = rows();
    var active = 0;
    list.textContent = "";
    items.forEach(function (item) {
      var row = byId[item.id];
      var status = statusOf(row);
      if (row && (row.status === STATUS.RUNNING || row.status === STATUS.PENDING)) active++;
      var bar = null;
      if (row && row.status === STATUS.RUNNING) {
        bar = el("progress", { max: 100, "aria-label": "Progression de " + item.title });
        if (row.total > 0) bar.value = Math.floor(row.done * 100 / row.total);
      }
      list.appendChild(el("li.download", {},
        el("span.download-title", { title: item.title }, item.title),
        el("span.download-status." + (status.kind || "plain"), {}, status.text),
        bar,
        el("span.download-actions", {},
          el("button", {
            type: "button",
            disabled: !(row && row.status === STATUS.DONE && row.uri),
            onclick: function () { playOffline(item, row); }
          }, "Lire"),
          el("button", {
            type: "button",
            "aria-label": "Supprimer " + item.title,
            onclick: function () { remove(item); }
          }, "Supprimer"))));
    });
    $("#downloads-empty").hidden = items.length > 0;
    var count = $("#downloads-count");
    count.hidden = active === 0;
    count.textContent = String(active);
  }

  function start(channel) {
    if (!native.downloads) {
      IXO.util.toast("Les téléchargements demandent l’application IXO TV.", "error");
      return;
    }
    var id = native.downloads.start(channel.url, channel.name, fileNameFor(channel));
    var list = known();
    list.push({ id: id, title: channel.name, url: channel.url });
    remember(list);
    IXO.util.toast("Téléchargement lancé : " + channel.name);
    render();
  }

  function remove(item) {
    native.downloads.remove(item.id);
    remember(known().filter(function (d) { return d.id !== item.id; }));
    render();
  }

  function playOffline(item, row) {
    IXO.ui.closeSheets();
    IXO.player.play({ id: "offline-" + item.id, name: item.title, url: row.uri, kind: "movie", group: "" });
  }

  IXO.downloads = {
    init: function () {
      native.on("downloads", render);
      native.on("player:notification", function (p) {
        IXO.util.toast("Téléchargement terminé : " + (p.title || ""));
      });
      render();
    },
    start: start,
    render: render
  };
})(window.IXO = window.IXO || {});
