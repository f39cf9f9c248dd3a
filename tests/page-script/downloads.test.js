// The downloads interface: ids, the page's copy of the list and its synchronous queries.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, decodeMessage, plain } = require("./page.js");

const NOW = 1765965000123;

test("the first message of a document asks for the list", () => {
  assert.deepEqual(loadPage().posted, ["dlList|"]);
});

test("ids within one millisecond differ in their last digit and repeat after ten", () => {
  const page = loadPage({ now: NOW });
  const ids = [];
  for (let i = 0; i < 12; i++) ids.push(page.win.NativeDownloads.start("u" + i, "t", "f.mp4"));
  assert.deepEqual(ids.slice(0, 3), [NOW * 10, NOW * 10 + 1, NOW * 10 + 2]);
  assert.equal(new Set(ids.slice(0, 10)).size, 10);
  assert.equal(ids[10], ids[0]);
  page.setNow(NOW + 1);
  assert.equal(page.win.NativeDownloads.start("u"), (NOW + 1) * 10 + 2);
});

test("start records a pending row, sends dlStart and ignores a fourth argument", () => {
  const page = loadPage({ now: NOW });
  page.take();
  const id = page.win.NativeDownloads.start("http://h/Film.mp4", "Le film", "Film.mp4", true);
  assert.deepEqual(page.take().map(decodeMessage),
    [["dlStart", String(id), "http://h/Film.mp4", "Le film", "Film.mp4"]]);
  assert.deepEqual(JSON.parse(page.win.NativeDownloads.query(JSON.stringify([id]))),
    [{ id, status: 1, done: 0, total: -1, uri: "", reason: 0 }]);
  page.win.NativeDownloads.start();
  assert.deepEqual(decodeMessage(page.take()[0]).slice(2), ["", "", ""]);
});

test("query answers from the last list, in list order, and never throws", () => {
  const page = loadPage();
  const rows = [
    { id: 30, status: 8, done: 5, total: 5, reason: 0, uri: "file:///a.mp4" },
    { id: 10, status: 2, done: 1, total: 9, reason: 0, uri: "" },
    { id: 20, status: 16, done: 0, total: -1, reason: 404, uri: "" },
  ];
  page.emit({ ev: "downloads", payload: { rows } });
  const q = (arg) => JSON.parse(page.win.NativeDownloads.query(arg));
  assert.deepEqual(q("[20,30,99]"), [rows[0], rows[2]]);
  assert.deepEqual(q('["10"]'), [rows[1]]);
  for (const bad of ["not json", "{\"a\":1}", "30", "null", "", undefined, "[1,"]) {
    assert.deepEqual(q(bad), [], String(bad));
  }
});

test("a list event replaces the copy and refreshes the page's downloads view", () => {
  let refreshed = 0;
  const page = loadPage({ before: (w) => { w.Downloads = { refresh: () => refreshed++ }; } });
  page.win.NativeDownloads.start("u");
  page.emit({ ev: "downloads", payload: { rows: [{ id: 5, status: 2 }] } });
  assert.equal(refreshed, 1);
  assert.deepEqual(plain(JSON.parse(page.win.NativeDownloads.query("[5]"))), [{ id: 5, status: 2 }]);
  for (const payload of [undefined, {}, { rows: null }, { rows: "x" }]) {
    page.emit({ ev: "downloads", payload });
    assert.equal(page.win.NativeDownloads.query("[5]"), "[]");
  }
  assert.equal(refreshed, 5);
  page.win.Downloads = { refresh: "not a function" };
  page.emit({ ev: "downloads", payload: { rows: [] } });
});

test("remove takes the id as a number, drops its rows and always answers 1", () => {
  const page = loadPage();
  page.emit({ ev: "downloads", payload: { rows: [{ id: 12 }, { id: 13 }, { id: 12 }] } });
  page.take();
  assert.equal(page.win.NativeDownloads.remove("12"), 1);
  assert.deepEqual(page.take(), ["dlRemove|12"]);
  assert.equal(page.win.NativeDownloads.query("[12,13]"), '[{"id":13}]');
  assert.equal(page.win.NativeDownloads.remove("abc"), 1);
  assert.deepEqual(page.take(), ["dlRemove|0"]);
});
