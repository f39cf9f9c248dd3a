// The Linux host's scripts (src/platform/linux/scripts): the bridge scripts run in two vm worlds
// that share one document, as the page's world and the isolated world share the top document in
// WebKitGTK; the navigation announcements in a world of their own.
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

// navigation-intent.js in the isolated world of a top document with a window that receives
// clicks and submissions; timers run when the test says.
function loadIntentWorld({ protocol = APP.protocol, topFrame = true, baseTarget = null } = {}) {
  const win = new EventTarget();
  const posted = [];
  const timers = [];
  Object.assign(win, {
    location: { protocol, host: APP.host },
    document: { querySelector: (s) => (s === "base[target]" && baseTarget !== null ? element("base", { target: baseTarget }) : null) },
    webkit: { messageHandlers: { ixoNavigation: { postMessage: (m) => posted.push(JSON.parse(JSON.stringify(m))) } } },
    setTimeout: (fn) => timers.push(fn),
  });
  win.window = win;
  win.top = topFrame ? win : {};
  vm.runInContext(script("navigation-intent.js").split("__NAVIGATION_HANDLER__").join("ixoNavigation"),
                  vm.createContext(win));
  return { win, posted, runTimers: () => timers.splice(0).forEach((fn) => fn()) };
}

function element(localName, attributes = {}, properties = {}) {
  return {
    localName, ...properties,
    hasAttribute: (n) => n in attributes,
    getAttribute: (n) => (n in attributes ? attributes[n] : null),
  };
}

function click(win, link, { button = 0, ctrlKey = false, prevent = false } = {}) {
  const event = new Event("click", { cancelable: true });
  Object.assign(event, { button, ctrlKey, metaKey: false, shiftKey: false, altKey: false });
  event.composedPath = () => [element("span"), link];
  win.dispatchEvent(event);
  if (prevent) event.preventDefault();  // a listener of the page after the script's
}

function submit(win, form, submitter = null) {
  const event = new Event("submit", { cancelable: true });
  Object.defineProperty(event, "target", { value: form });
  event.submitter = submitter;
  win.dispatchEvent(event);
}

test("a click on a link that takes the top document to an http(s) address is announced", () => {
  const out = "http://h/x?a=1#f";
  const link = (attributes, href = out) => element("a", { href, ...attributes }, { href });
  const cases = [
    { name: "a plain link", link: link({}), announced: true },
    { name: "target _top", link: link({ target: "_TOP" }), announced: true },
    { name: "an image map's area", link: element("area", { href: out }, { href: out }), announced: true },
    { name: "a frame's name", link: link({ target: "side" }), announced: false },
    { name: "a new window", link: link({ target: "_blank" }), announced: false },
    { name: "a download", link: link({ download: "" }), announced: false },
    { name: "the application", link: link({}, "ixo://app.ixotv.invalid/a.html"), announced: false },
    { name: "a mail address", link: link({}, "mailto:a@b.invalid"), announced: false },
    { name: "a control-click", link: link({}), options: { ctrlKey: true }, announced: false },
    { name: "a middle click", link: link({}), options: { button: 1 }, announced: false },
  ];
  for (const c of cases) {
    const { win, posted, runTimers } = loadIntentWorld();
    click(win, c.link, c.options);
    runTimers();
    assert.deepEqual(posted, c.announced ? [{ kind: "link", url: out, method: "GET" }] : [], c.name);
  }
  const { win, posted } = loadIntentWorld({ baseTarget: "side" });  // <base target> aims at a frame
  click(win, link({}));
  assert.deepEqual(posted, []);
});

test("a click the page cancels is withdrawn once the event is over", () => {
  const { win, posted, runTimers } = loadIntentWorld();
  click(win, element("a", { href: "http://h/x" }, { href: "http://h/x" }), { prevent: true });
  assert.deepEqual(posted, [{ kind: "link", url: "http://h/x", method: "GET" }]);
  runTimers();
  assert.deepEqual(posted.slice(1), [{ kind: "withdrawn", url: "http://h/x" }]);
});

test("a form submission of the top document to an http(s) address is announced with its method", () => {
  const form = (attributes, properties) => element("form", attributes, properties);
  const cases = [
    { name: "GET", form: form({}, { action: "http://h/f", method: "get" }), intent: { url: "http://h/f", method: "GET" } },
    { name: "the button's address and method",
      form: form({}, { action: "http://h/f", method: "get" }),
      submitter: element("button", { formaction: "", formmethod: "" }, { formAction: "https://h/b", formMethod: "post" }),
      intent: { url: "https://h/b", method: "POST" } },
    { name: "into a frame", form: form({ target: "side" }, { action: "http://h/f", method: "post" }) },
    { name: "a dialog", form: form({}, { action: "http://h/f", method: "dialog" }) },
  ];
  for (const c of cases) {
    const { win, posted } = loadIntentWorld();
    submit(win, c.form, c.submitter);
    assert.deepEqual(posted, c.intent ? [{ kind: "form", ...c.intent }] : [], c.name);
  }
});

test("outside the application's top document no navigation is announced", () => {
  for (const options of [{ protocol: "https:" }, { topFrame: false }]) {
    const { win, posted } = loadIntentWorld(options);
    click(win, element("a", { href: "http://h/x" }, { href: "http://h/x" }));
    assert.deepEqual(posted, []);
  }
});
