// The Linux host's bridge scripts (src/platform/linux/scripts), run in two vm worlds that share
// one document, as the page's world and the isolated world share the top document in WebKitGTK.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SCRIPTS = path.join(__dirname, "..", "..", "..", "src", "platform", "linux", "scripts");
const APP = { protocol: "ixo:", host: "app.ixotv.invalid" };

// As the host injects them (host_scripts.cpp).
function script(name) {
  return fs.readFileSync(path.join(SCRIPTS, name), "utf8")
    .split("__SCHEME__").join("ixo")
    .split("__HOST__").join(APP.host)
    .split("__BRIDGE_HANDLER__").join("ixoBridge");
}

function loadWorlds({ protocol = APP.protocol, host = APP.host, topFrame = true, chrome, clock } = {}) {
  const doc = new EventTarget();
  const location = { protocol, host, href: `${protocol}//${host}/index.html?x=1` };
  const posted = [];
  const thrown = [];
  function world(globals) {
    const win = { location, document: doc, CustomEvent, ...globals };
    win.window = win;
    win.top = topFrame ? win : {};
    win.setTimeout = (fn) => { try { fn(); } catch (e) { thrown.push(e); } };
    return vm.createContext(win);
  }
  const page = world({ chrome });
  const isolated = world({ webkit: { messageHandlers: { ixoBridge: { postMessage: (m) => posted.push(m) } } },
                           ...(clock ? { Date: { now: () => clock.ms } } : {}) });
  vm.runInContext(script("webview-adapter.js"), page);
  vm.runInContext(script("bridge-relay.js"), isolated);
  const deliverBody = script("deliver-event.js");
  const deliver = (json) => vm.runInContext(`(function (json) {\n${deliverBody}\n})`, isolated)(json);
  return { page, doc, posted, thrown, deliver, href: location.href };
}

test("a page message reaches the shell with the top document's address; only strings go", () => {
  const { page, posted, href } = loadWorlds();
  page.chrome.webview.postMessage("play|");
  page.chrome.webview.postMessage({ cmd: "play" });
  page.chrome.webview.postMessage(42);
  assert.deepEqual(JSON.parse(JSON.stringify(posted)), [{ source: href, text: "play|" }]);
});

test("events from the shell reach each message listener once, in order, until removed", () => {
  const { page, thrown, deliver } = loadWorlds();
  const webview = page.chrome.webview;
  const seen = [];
  const first = () => { throw new Error("listener failed"); };
  const second = function (event) { seen.push([event.type, event.data, event.source === webview, this === webview]); };
  webview.addEventListener("message", first);
  webview.addEventListener("message", second);
  webview.addEventListener("message", second);  // once only
  webview.addEventListener("other", () => seen.push("other"));

  deliver('{"ev":"ended","payload":{}}');
  deliver("not json");  // dropped
  assert.equal(thrown.length, 1);  // rethrown outside the delivery, the next listener still ran
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [["message", { ev: "ended", payload: {} }, true, true]]);

  webview.removeEventListener("message", second);
  deliver('{"ev":"tracks","payload":{}}');
  assert.equal(seen.length, 1);
});

test("outside the application's top document nothing is installed", () => {
  const cases = [
    { name: "another scheme", protocol: "https:" },
    { name: "another host", host: "app.ixotv.invalid.example" },
    { name: "a frame", topFrame: false },
  ];
  for (const c of cases) {
    const { page, doc, posted } = loadWorlds(c);
    assert.equal(page.chrome, undefined, c.name);
    const CustomEventOfPage = vm.runInContext("CustomEvent", page);
    doc.dispatchEvent(new CustomEventOfPage("ixo-webview-post", { detail: "exit|" }));
    assert.deepEqual(posted, [], c.name);
  }
});

test("a chrome.webview that already exists is kept", () => {
  const own = { postMessage() {} };
  const { page } = loadWorlds({ chrome: { webview: own } });
  assert.equal(page.chrome.webview, own);
});

test("a page posting without pause is held to a budget per second, then heard again", () => {
  const clock = { ms: 5000 };
  const { page, posted } = loadWorlds({ clock });
  const webview = page.chrome.webview;
  for (let i = 0; i < 4100; i++) webview.postMessage("geom|");
  assert.equal(posted.length, 4000);
  clock.ms += 1000;
  const big = "setSubtitle|" + "A".repeat(3 * 1024 * 1024);
  for (let i = 0; i < 4; i++) webview.postMessage(big);  // 8 MiB of characters in a second at most
  assert.equal(posted.length, 4002);
  webview.postMessage("stop|");
  assert.equal(posted.length, 4003);
  clock.ms += 1000;
  webview.postMessage(big);
  assert.equal(posted.length, 4004);
});
