// Small helpers shared by the views: element building, time text, toasts, saved settings.
(function (IXO) {
  "use strict";

  // el("button.primary", { type: "button", onclick: fn }, "Texte", child...)
  function el(selector, props) {
    var parts = selector.split(".");
    var node = document.createElement(parts[0] || "div");
    if (parts.length > 1) node.className = parts.slice(1).join(" ");
    Object.keys(props || {}).forEach(function (key) {
      var value = props[key];
      if (key.slice(0, 2) === "on" && typeof value === "function") {
        node.addEventListener(key.slice(2), value);
      } else if (key === "dataset") {
        Object.assign(node.dataset, value);
      } else if (key in node && key !== "role" && key.indexOf("aria-") !== 0) {
        node[key] = value;
      } else if (value !== false && value !== null && value !== undefined) {
        node.setAttribute(key, value === true ? "" : String(value));
      }
    });
    for (var i = 2; i < arguments.length; i++) {
      var child = arguments[i];
      if (child === null || child === undefined || child === false) continue;
      node.appendChild(typeof child === "string" ? document.createTextNode(child) : child);
    }
    return node;
  }

  function $(selector, root) {
    return (root || document).querySelector(selector);
  }

  // 75.4 -> "1:15", 3725 -> "1:02:05"
  function formatTime(seconds) {
    var s = Math.max(0, Math.floor(Number(seconds) || 0));
    var h = Math.floor(s / 3600);
    var m = Math.floor((s % 3600) / 60);
    var rest = s % 60;
    var mm = h > 0 && m < 10 ? "0" + m : String(m);
    var ss = rest < 10 ? "0" + rest : String(rest);
    return (h > 0 ? h + ":" : "") + mm + ":" + ss;
  }

  function formatBytes(bytes) {
    if (!(bytes >= 0)) return "?";
    var units = ["o", "Ko", "Mo", "Go"];
    var i = 0;
    while (bytes >= 1024 && i < units.length - 1) {
      bytes /= 1024;
      i++;
    }
    return (i === 0 ? bytes : bytes.toFixed(1).replace(".", ",")) + " " + units[i];
  }

  function toast(text, kind) {
    var box = $("#toasts");
    var item = el("div.toast" + (kind ? "." + kind : ""), { role: "status" }, text);
    box.appendChild(item);
    setTimeout(function () { item.classList.add("leaving"); }, 4500);
    setTimeout(function () { item.remove(); }, 5000);
  }

  var PREFIX = "ixo.";
  var settings = {
    get: function (key, fallback) {
      try {
        var raw = localStorage.getItem(PREFIX + key);
        return raw === null ? fallback : JSON.parse(raw);
      } catch (e) {
        return fallback;
      }
    },
    set: function (key, value) {
      try {
        localStorage.setItem(PREFIX + key, JSON.stringify(value));
      } catch (e) { /* private mode or full: the setting lasts for this session only */ }
    }
  };

  IXO.util = { el: el, $: $, formatTime: formatTime, formatBytes: formatBytes, toast: toast, settings: settings };
})(window.IXO = window.IXO || {});
