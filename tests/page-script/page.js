// A page for the page script: a vm sandbox with the browser objects the script touches
// (window, location, document, chrome.webview, fetch, Request, XMLHttpRequest, timers),
// each recording what the script does with it.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SCRIPT_PATH = path.join(__dirname, "..", "..", "src", "web", "page-script", "page-script.js");
const SOURCE = fs.readFileSync(SCRIPT_PATH, "utf8");
const BACKEND_DOMAIN = /var BACKEND_DOMAIN = "([^"]+)";/.exec(SOURCE)[1];
const APP_HOST = "app.ixotv.test";
const VERSION = "1.1.83";

// The script as the host injects it (three passes, like pageScriptFor).
function injected(host, version, updates) {
  return SOURCE.split("__HOST__").join(host)
    .split("__VERSION__").join(version)
    .split("__MAJ__").join(updates ? "oui" : "non");
}

// Timers that only fire when the test moves the clock.
function fakeTimers() {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  return {
    setTimeout(fn, ms) {
      const id = nextId++;
      pending.set(id, { fn, at: now + (Number(ms) || 0) });
      return id;
    },
    clearTimeout(id) { pending.delete(id); },
    advance(ms) {
      now += ms;
      for (const [id, t] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now && pending.has(id)) {
          pending.delete(id);
          t.fn();
        }
      }
    },
    count() { return pending.size; },
  };
}

// An element that answers closest() for selectors made of tag names, [role=x] and .class,
// separated by commas; the ancestors are given from the nearest outwards.
function element(description, ...ancestors) {
  const chain = [description, ...ancestors].map(parseElement);
  return {
    closest(selector) {
      const parts = selector.split(",").map((s) => s.trim());
      return chain.find((el) => parts.some((part) => matches(el, part))) || null;
    },
  };
}

function parseElement(text) {
  const [tag, ...rest] = text.split(/(?=[.[])/);
  const el = { tag: tag.toLowerCase(), classes: [], role: null };
  for (const piece of rest) {
    if (piece.startsWith(".")) el.classes.push(piece.slice(1));
    else el.role = /^\[role=(.*)\]$/.exec(piece)[1];
  }
  return el;
}

function matches(el, part) {
  if (part.startsWith(".")) return el.classes.includes(part.slice(1));
  const role = /^\[role=(.*)\]$/.exec(part);
  if (role) return el.role === role[1];
  return el.tag === part;
}

// Loads the script into a fresh page. Options: host (the document's location.host), protocol,
// webview (false: no chrome.webview), updates, now (Date.now in ms), before(window) to
// prepare the window before the script runs.
function loadPage(options = {}) {
  const posted = [];
  const listeners = [];
  const documentListeners = [];
  const fetchCalls = [];
  const xhrOpens = [];
  const rootClasses = new Set();
  const timers = fakeTimers();
  let now = options.now === undefined ? 1765965000000 : options.now;

  const webview = {
    postMessage(message) { posted.push(message); },
    addEventListener(type, fn) { if (type === "message") listeners.push(fn); },
    removeEventListener(type, fn) {
      const at = listeners.indexOf(fn);
      if (type === "message" && at >= 0) listeners.splice(at, 1);
    },
  };

  class Request {
    constructor(url, init) {
      this.url = url;
      this.init = init;
    }
  }

  function XMLHttpRequest() {}
  XMLHttpRequest.prototype.open = function (...args) {
    xhrOpens.push({ self: this, args });
    return "opened";
  };

  const win = {
    location: {
      host: options.host === undefined ? APP_HOST : options.host,
      protocol: options.protocol || "https:",
    },
    document: {
      documentElement: { classList: { contains: (c) => rootClasses.has(c) } },
      addEventListener(type, fn, capture) { documentListeners.push({ type, fn, capture }); },
    },
    fetch(input, init) {
      fetchCalls.push({ self: this, input, init });
      return "response";
    },
    Request,
    XMLHttpRequest,
    URL,
    Date: { now: () => now },
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
  };
  if (options.webview !== false) win.chrome = { webview };
  win.window = win;
  if (options.before) options.before(win);

  vm.createContext(win);
  vm.runInContext(injected(APP_HOST, VERSION, options.updates !== false), win, {
    filename: "page-script.js",
  });

  return {
    win,
    // What scripts inside the page see as window (the context's global).
    windowInPage: vm.runInContext("window", win),
    posted,
    fetchCalls,
    xhrOpens,
    rootClasses,
    timers,
    setNow(ms) { now = ms; },
    // Delivers one native event as the host does: already parsed, in event.data.
    emit(data) {
      for (const fn of [...listeners]) fn({ data });
    },
    messageListenerCount() { return listeners.length; },
    dblclick(target) {
      for (const l of documentListeners) if (l.type === "dblclick") l.fn({ target });
    },
    documentListeners,
    // Every message sent so far; the list starts again empty.
    take() {
      const all = posted.splice(0, posted.length);
      return all;
    },
  };
}

// The bridge's decoding: split at every "|", then percent-decode each field as bytes.
function decodeMessage(message) {
  return message.split("|").map(percentDecode);
}

function percentDecode(field) {
  const src = Buffer.from(field, "utf8");
  const out = [];
  const hex = (b) => /[0-9a-fA-F]/.test(String.fromCharCode(b));
  for (let i = 0; i < src.length; i++) {
    if (src[i] === 0x25 && i + 2 < src.length && hex(src[i + 1]) && hex(src[i + 2])) {
      out.push(parseInt(String.fromCharCode(src[i + 1], src[i + 2]), 16));
      i += 2;
    } else {
      out.push(src[i]);
    }
  }
  return Buffer.from(out).toString("utf8");
}

// Objects made inside the sandbox come from another realm; compare their JSON form.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports = {
  APP_HOST, VERSION, BACKEND_DOMAIN, SOURCE,
  loadPage, element, decodeMessage, percentDecode, plain,
};
