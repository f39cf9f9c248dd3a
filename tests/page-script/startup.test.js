// When the script defines its objects, exactly which globals it adds, and the double click.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, element, APP_HOST } = require("./page.js");

const DEFINED = ["NativeDownloads", "NativePlayer", "NativeSubtitles", "NativeUpdate",
  "__ixoWindowsShell", "__mediaProxy"];

function addedGlobals(options) {
  let before;
  const page = loadPage({ ...options, before: (w) => { before = new Set(Object.keys(w)); } });
  return {
    page,
    added: Object.keys(page.win).filter((k) => !before.has(k)).sort(),
  };
}

test("in the application's document it defines exactly its globals and overrides", () => {
  const { page, added } = addedGlobals({});
  assert.deepEqual(added, DEFINED);
  assert.notEqual(page.win.fetch.toString().indexOf("needsRelay"), -1);
  assert.equal(addedGlobals({ updates: false }).added.includes("NativeUpdate"), false);
});

test("it stops, defining and sending nothing, outside the application's documents", () => {
  const cases = [
    ["a foreign frame", { host: "www.trailers.example" }],
    ["the same host on another port", { host: APP_HOST + ":8443" }],
    ["no chrome.webview", { webview: false }],
    ["a second run", { before: (w) => { w.__ixoWindowsShell = { version: "0" }; } }],
  ];
  for (const [name, options] of cases) {
    let fetchBefore;
    let before;
    const page = loadPage({
      ...options,
      before: (w) => {
        if (options.before) options.before(w);
        before = new Set(Object.keys(w));
        fetchBefore = w.fetch;
      },
    });
    assert.deepEqual(Object.keys(page.win).filter((k) => !before.has(k)), [], name);
    assert.equal(page.win.fetch, fetchBefore, name);
    assert.deepEqual(page.posted, [], name);
    assert.equal(page.documentListeners.length, 0, name);
  }
});

test("a double click toggles fullscreen only on the playing video itself", () => {
  const cases = [
    // [root playing?, target, sends?]
    [true, element("video"), true],
    [true, element("div.stage", "main", "body"), true],
    [true, null, true],
    [false, element("div.stage"), false],
    [true, element("button"), false],
    [true, element("svg", "span", "button.icon"), false],
    [true, element("span", "a"), false],
    [true, element("input"), false],
    [true, element("select"), false],
    [true, element("textarea"), false],
    [true, element("div[role=button]"), false],
    [true, element("div", "div[role=slider]"), false],
    [true, element("p", "div.ui-modal"), false],
    [true, element("li", "ul", "section.sheet"), false],
    [true, element("div.sheet-title"), true],
  ];
  for (const [playing, target, sends] of cases) {
    const page = loadPage();
    if (playing) page.rootClasses.add("native-playing");
    page.take();
    page.dblclick(target);
    assert.deepEqual(page.take(), sends ? ["fullscreen|"] : [], JSON.stringify([playing, target]));
  }
  const listener = loadPage().documentListeners.find((l) => l.type === "dblclick");
  assert.equal(listener.capture, true, "listens in the capture phase");
});
