// Native events: the router to the page's callbacks and the two diagnostic promises.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./page.js");

function pageWithCallbacks() {
  const calls = [];
  const page = loadPage({
    before: (w) => {
      w.__nativePlayerEvent = (name, payload) => calls.push(["player", name, plain(payload)]);
      w.__nativeHashEvent = (id, hash) => calls.push(["hash", id, hash]);
      w.__nativeUpdateEvent = (type, value) => calls.push(["update", type, value]);
      w.__nativeMediaEvent = (action) => calls.push(["media", action]);
    },
  });
  return { page, calls };
}

test("each event reaches its own callback", () => {
  const cases = [
    [{ ev: "state", payload: { buffering: true, paused: false } },
      ["player", "state", { buffering: true, paused: false }]],
    [{ ev: "progress", payload: { position: 1.5, duration: 0 } },
      ["player", "progress", { position: 1.5, duration: 0 }]],
    [{ ev: "ended" }, ["player", "ended", {}]],
    [{ ev: "error", payload: null }, ["player", "error", {}]],
    [{ ev: "notification", payload: { title: "Film" } }, ["player", "notification", { title: "Film" }]],
    [{ ev: "geom", payload: { w: 10 } }, ["player", "geom", { w: 10 }]],
    [{ ev: "stats", payload: { ok: false } }, ["player", "stats", { ok: false }]],
    [{ ev: "anything-new", payload: 3 }, ["player", "anything-new", 3]],
    [{ ev: "moviehash", payload: { id: 7, hash: "00ff00ff00ff00ff" } }, ["hash", 7, "00ff00ff00ff00ff"]],
    [{ ev: "moviehash", payload: { id: 8, hash: "" } }, ["hash", 8, null]],
    [{ ev: "moviehash" }, ["hash", undefined, null]],
    [{ ev: "update", payload: { type: "progress", value: 40 } }, ["update", "progress", 40]],
    [{ ev: "update", payload: { type: "installing", value: "" } }, ["update", "installing", ""]],
    [{ ev: "update" }, ["update", undefined, undefined]],
    [{ ev: "media", payload: { action: "next" } }, ["media", "next"]],
    [{ ev: "media", payload: { action: "previous" } }, ["media", "previous"]],
    [{ ev: "media" }, ["media", undefined]],
  ];
  for (const [event, expected] of cases) {
    const { page, calls } = pageWithCallbacks();
    page.emit(event);
    assert.deepEqual(calls, [expected], JSON.stringify(event));
  }
});

test("data that is not an event object is ignored", () => {
  const { page, calls } = pageWithCallbacks();
  for (const data of [undefined, null, "state", 42, {}, { ev: "" }, { ev: 0, payload: {} }, { payload: {} }]) {
    page.emit(data);
  }
  assert.deepEqual(calls, []);
});

test("tracks keep the frame rate when it is a number and still reach the player", () => {
  const { page, calls } = pageWithCallbacks();
  page.emit({ ev: "tracks", payload: { audio: [], text: [], fps: 25 } });
  assert.equal(page.win.NativePlayer.frameRate(), 25);
  page.emit({ ev: "tracks", payload: { audio: [], text: [], fps: "30" } });
  page.emit({ ev: "tracks", payload: { audio: [] } });
  page.emit({ ev: "tracks" });
  assert.equal(page.win.NativePlayer.frameRate(), 25);
  page.emit({ ev: "tracks", payload: { fps: -1 } });
  assert.equal(page.win.NativePlayer.frameRate(), -1);
  assert.equal(calls.length, 5);
  assert.deepEqual(calls[3], ["player", "tracks", {}]);
});

test("events without a page callback are dropped quietly", () => {
  // No callbacks, or callbacks that are not functions: nothing is called, nothing is sent to
  // the shell, nothing is kept for later, and the script's own state still follows the events.
  for (const before of [undefined, (w) => {
    w.__nativePlayerEvent = "not a function";
    w.__nativeHashEvent = { call: true };
    w.__nativeUpdateEvent = 42;
    w.__nativeMediaEvent = null;
  }]) {
    const page = loadPage({ before });
    page.take();
    for (const ev of ["state", "moviehash", "update", "downloads", "media"]) page.emit({ ev, payload: {} });
    page.emit({ ev: "tracks", payload: { fps: 24 } });
    assert.deepEqual(page.take(), [], "nothing is sent to the shell");
    assert.equal(page.win.NativePlayer.frameRate(), 24);
    const calls = [];
    page.win.__nativePlayerEvent = (name) => calls.push(name);
    page.win.__nativeHashEvent = (id) => calls.push("hash " + id);
    page.emit({ ev: "ended" });
    page.emit({ ev: "moviehash", payload: { id: 3, hash: "" } });
    assert.deepEqual(calls, ["ended", "hash 3"], "the router still works, earlier events are not replayed");
  }
});

for (const name of ["geom", "stats"]) {
  test(`${name}() sends its command and resolves with the first answer`, async () => {
    const page = loadPage();
    page.take();
    const promise = page.win.__ixoWindowsShell[name]();
    assert.deepEqual(page.take(), [name + "|"]);
    page.emit({ ev: name === "geom" ? "stats" : "geom", payload: { other: true } });
    page.emit({ ev: name, payload: { first: 1 } });
    page.emit({ ev: name, payload: { second: 2 } });
    assert.deepEqual(plain(await promise), { first: 1 });
    assert.equal(page.messageListenerCount(), 1, "only the router is left");
    assert.equal(page.timers.count(), 0, "the time limit is cancelled");
  });

  test(`${name}() resolves with null after 3000 ms without an answer`, async () => {
    const page = loadPage();
    let result = "pending";
    page.win.__ixoWindowsShell[name]().then((v) => { result = v; });
    page.timers.advance(2999);
    await null;
    assert.equal(result, "pending");
    page.timers.advance(1);
    await new Promise((r) => setImmediate(r));
    assert.equal(result, null);
    assert.equal(page.messageListenerCount(), 1);
    page.emit({ ev: name, payload: { late: true } });
    await new Promise((r) => setImmediate(r));
    assert.equal(result, null);
  });
}

test("two pending diagnostics each get their own answer", async () => {
  const page = loadPage();
  const geom = page.win.__ixoWindowsShell.geom();
  const stats = page.win.__ixoWindowsShell.stats();
  page.emit({ ev: "stats", payload: { ok: true } });
  page.emit({ ev: "geom", payload: { full: false } });
  assert.deepEqual(plain(await geom), { full: false });
  assert.deepEqual(plain(await stats), { ok: true });
});
