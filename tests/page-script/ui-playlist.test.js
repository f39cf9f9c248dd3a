// The reference UI's playlist reader (ui/js/playlist.js), run in a sandbox like the page script.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SOURCE = fs.readFileSync(path.join(__dirname, "..", "..", "ui", "js", "playlist.js"), "utf8");

function loadReader(fetchAnswer) {
  const win = { URL, location: { href: "https://app.ixotv.test/index.html" } };
  win.window = win;
  win.fetch = (address) => Promise.resolve(fetchAnswer(address));
  vm.createContext(win);
  vm.runInContext(SOURCE, win);
  return win.IXO.playlist;
}

const plain = (v) => JSON.parse(JSON.stringify(v));

test("entries take their name, logo, group and kind from the EXTINF line", () => {
  const reader = loadReader();
  const text = "\uFEFF#EXTM3U x-tvg-url=\"g.xml\"\r\n" +
    "#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"logos/a.png\" group-title=\"Sport, Info\",Chaîne A, la une\r\n" +
    "http://p.example/live/a.ts\r\n" +
    "\r\n" +
    "#EXTINF:0 TVG-NAME=\"Nom\" Subtitles=\"st/b.vtt\",\n" +
    "#EXTGRP:Films\n" +
    "films/b.MKV?token=1\n" +
    "# a comment\n" +
    "http://p.example/c.mp4\n";
  const channels = plain(reader.parse(text, "http://p.example/lists/demo.m3u"));
  assert.deepEqual(channels, [
    { id: 0, name: "Chaîne A, la une", url: "http://p.example/live/a.ts", logo: "http://p.example/lists/logos/a.png",
      group: "Sport, Info", subtitles: "", kind: "live" },
    { id: 1, name: "Nom", url: "http://p.example/lists/films/b.MKV?token=1", logo: "", group: "Films",
      subtitles: "http://p.example/lists/st/b.vtt", kind: "movie" },
    { id: 2, name: "http://p.example/c.mp4", url: "http://p.example/c.mp4", logo: "", group: "Sans groupe",
      subtitles: "", kind: "movie" },
  ]);
});

test("load reports a failed answer or a text that is not a playlist", async () => {
  const answers = {
    "http://p.example/ok.m3u": { ok: true, status: 200, text: () => "#EXTM3U\n#EXTINF:-1,A\nhttp://p.example/a.ts\n" },
    "http://p.example/404.m3u": { ok: false, status: 404, text: () => "" },
    "http://p.example/page.html": { ok: true, status: 200, text: () => "<html></html>" },
  };
  const reader = loadReader((address) => answers[address]);
  assert.equal((await reader.load("http://p.example/ok.m3u")).length, 1);
  await assert.rejects(reader.load("http://p.example/404.m3u"), /HTTP 404/);
  await assert.rejects(reader.load("http://p.example/page.html"), /pas une liste M3U/);
});
