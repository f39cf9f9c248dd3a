// The reference UI's playlist reader (ui/js/playlist.js) and channel index
// (ui/js/channel-index.js), run in a sandbox like the page script.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const UI = path.join(__dirname, "..", "..", "ui", "js");
const source = (name) => fs.readFileSync(path.join(UI, name), "utf8");

function loadUi(fetchAnswer) {
  const win = { URL, TextDecoder, setTimeout, location: { href: "https://app.ixotv.test/index.html" } };
  win.window = win;
  win.fetch = (address) => Promise.resolve(fetchAnswer(address));
  vm.createContext(win);
  vm.runInContext(source("playlist.js"), win);
  vm.runInContext(source("channel-index.js"), win);
  return win.IXO;
}

const plain = (v) => JSON.parse(JSON.stringify(v));
const BASE = "http://p.example/lists/demo.m3u";

test("entries take their name, logo, group and kind from the EXTINF line", () => {
  const reader = loadUi().playlist;
  const text = "\uFEFF#EXTM3U x-tvg-url=\"g.xml\"\r\n" +
    "#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"logos/a.png\" group-title=\"Sport, Info\",Chaîne A, la une\r\n" +
    "http://p.example/live/a.ts\r\n" +
    "\r\n" +
    "#EXTINF:0 TVG-NAME=\"Nom\" Subtitles=\"st/b.vtt\",\n" +
    "#EXTGRP:Films\n" +
    "films/b.MKV?token=1\n" +
    "# a comment\n" +
    "http://p.example/c.mp4\n";
  const channels = plain(reader.parse(text, BASE));
  assert.deepEqual(channels, [
    { id: 0, name: "Chaîne A, la une", url: "http://p.example/live/a.ts", logo: "http://p.example/lists/logos/a.png",
      group: "Sport, Info", subtitles: "", kind: "live" },
    { id: 1, name: "Nom", url: "http://p.example/lists/films/b.MKV?token=1", logo: "", group: "Films",
      subtitles: "http://p.example/lists/st/b.vtt", kind: "movie" },
    { id: 2, name: "http://p.example/c.mp4", url: "http://p.example/c.mp4", logo: "", group: "Sans groupe",
      subtitles: "", kind: "movie" },
  ]);
});

// One entry each, as providers write them: [what, text, expected fields of the first channel].
const QUIRKS = [
  ["accented name, CRLF and a BOM", "\uFEFF#EXTM3U\r\n#EXTINF:-1,Télé Éducation\r\nhttp://h/a\r\n",
    { name: "Télé Éducation", url: "http://h/a" }],
  ["comma and quote of the other kind inside quoted values",
    "#EXTINF:-1 tvg-name=\"A, B\" group-title=\"Films, l'été\" tvg-logo='http://h/l,1.png',Nom, suite\nhttp://h/a\n",
    { name: "Nom, suite", group: "Films, l'été", logo: "http://h/l,1.png" }],
  ["bare values and extra spaces", "#EXTINF:-1   tvg-id=x  group-title=Sport ,  Nom  \nhttp://h/a\n",
    { name: "Nom", group: "Sport" }],
  ["missing group and name: no group, the tvg-name", "#EXTINF:-1 tvg-name=\"Secours\",\nhttp://h/a\n",
    { name: "Secours", group: "Sans groupe" }],
  ["no attributes at all", "#EXTINF:-1,\nhttp://h/a\n", { name: "http://h/a", group: "Sans groupe", logo: "" }],
  ["a quote never closed ends at the name", "#EXTINF:-1 group-title=\"Info,Nom\nhttp://h/a\n",
    { name: "Nom", group: "Info" }],
  ["address with & and parentheses kept as written",
    "#EXTINF:-1,A\nhttp://h/live.php?u=a&p=b(1)&x=%20y\n", { url: "http://h/live.php?u=a&p=b(1)&x=%20y", kind: "live" }],
  ["#EXTVLCOPT and blank lines between the entry and its address",
    "#EXTM3U\n\n#EXTINF:-1 group-title=\"G\",A\n#EXTVLCOPT:http-user-agent=X/1\n\n  \nhttp://h/film.mkv#t\n",
    { name: "A", group: "G", kind: "movie", url: "http://h/film.mkv#t" }],
  ["lower-case tags and CR-only ends are trimmed", "#extm3u\r\n#extinf:-1 GROUP-TITLE=\"G\",A\r\nhttp://h/a\r\n",
    { name: "A", group: "G" }],
];

test("real-world quirks of M3U files", async (t) => {
  const reader = loadUi().playlist;
  for (const [what, text, expected] of QUIRKS) {
    await t.test(what, () => {
      const [first] = plain(reader.parse(text, BASE));
      for (const [field, value] of Object.entries(expected)) assert.equal(first[field], value, field);
    });
  }
});

test("duplicated tvg-ids stay separate channels with their own ids", () => {
  const text = "#EXTM3U\n#EXTINF:-1 tvg-id=\"same\",A\nhttp://h/a\n#EXTINF:-1 tvg-id=\"same\",A\nhttp://h/a\n";
  const channels = plain(loadUi().playlist.parse(text, BASE));
  assert.deepEqual(channels.map((c) => c.id), [0, 1]);
});

test("load reads the body in pieces, split anywhere, the same as the whole text", async () => {
  const lines = ["\uFEFF#EXTM3U"];
  for (let i = 0; i < 3000; i++) {
    lines.push(`#EXTINF:-1 tvg-logo="l/${i}.png" group-title="G${i % 3}",Élève ${i}`, `v/${i}.ts?a=1&b=(2)`);
  }
  const text = lines.join("\r\n");
  const bytes = Buffer.from(text, "utf8");
  // Pieces cut inside CR LF pairs and inside the two bytes of "é".
  const cuts = [0, 7, 100, 101, 4097, bytes.indexOf(Buffer.from("é")) + 1, 50001, bytes.length];
  cuts.sort((a, b) => a - b);
  const body = () => {
    let next = 0;
    return {
      getReader: () => ({
        read: () => Promise.resolve(next + 1 < cuts.length
          ? { done: false, value: new Uint8Array(bytes.subarray(cuts[next], cuts[++next])) }
          : { done: true }),
      }),
    };
  };
  const IXO = loadUi(() => ({ ok: true, status: 200, body: body() }));
  const progress = [];
  const streamed = plain(await IXO.playlist.load(BASE, (n) => progress.push(n)));
  assert.deepEqual(streamed, plain(IXO.playlist.parse(text, BASE)));
  assert.equal(streamed.length, 3000);
  assert.equal(streamed[2999].name, "Élève 2999");
  assert.equal(streamed[5].url, "http://p.example/lists/v/5.ts?a=1&b=(2)");
  assert.equal(progress.at(-1), 3000);
});

test("load reports a failed answer or a text that is not a playlist", async () => {
  const answers = {
    "http://p.example/ok.m3u": { ok: true, status: 200, text: () => "#EXTM3U\n#EXTINF:-1,A\nhttp://p.example/a.ts\n" },
    "http://p.example/bare.m3u": { ok: true, status: 200, text: () => "http://p.example/a.ts\n#EXTINF:-1,B\nb.ts" },
    "http://p.example/404.m3u": { ok: false, status: 404, text: () => "" },
    "http://p.example/page.html": { ok: true, status: 200, text: () => "<html>\n</html>" },
  };
  const reader = loadUi((address) => answers[address]).playlist;
  assert.equal((await reader.load("http://p.example/ok.m3u")).length, 1);
  assert.equal((await reader.load("http://p.example/bare.m3u")).length, 2);
  await assert.rejects(reader.load("http://p.example/404.m3u"), /HTTP 404/);
  await assert.rejects(reader.load("http://p.example/page.html"), /pas une liste M3U/);
});

function indexOf(names) {
  const IXO = loadUi();
  const channels = names.map(([name, group], id) => ({ id, name, group }));
  return { index: new IXO.ChannelIndex(channels), channels };
}

test("the index lists groups in playlist order and finds names typed without accents", () => {
  const names = [
    ["Télé Séverine", "Info"], ["Œuvres d'Été", "Culture"], ["France Info", "Info"],
    ["CANAL Sport", "Sport"], ["Sport Canal Plus", "Sport"], ["Straße TV", "Culture"],
  ];
  const fresh = () => indexOf(names).index;
  const index = fresh();
  assert.deepEqual(plain(index.groups()), [
    { name: "", count: 6 }, { name: "Info", count: 2 }, { name: "Culture", count: 2 }, { name: "Sport", count: 2 },
  ]);
  const cases = [
    ["", "severine", [0]], ["", "  TÉLÉ  ", [0]], ["", "oeuvres ete", [1]], ["", "strasse", [5]],
    ["", "canal sport", [3, 4]], ["Info", "info", [2]], ["Sport", "", [3, 4]], ["Culture", "sport", []],
    ["Absent", "", []],
  ];
  for (const [group, query, expected] of cases) {
    assert.deepEqual(plain(index.find(group, query)), expected, `${group}/${query}`);
  }
  // Typing on from any earlier search gives what a fresh search gives.
  const typed = [["", "c"], ["", "ca"], ["", "canal"], ["", "canal s"], ["", "canal"], ["Sport", "canal"],
    ["", "s"], ["", "se"], ["Info", "se"], ["", "canal sp"], ["", "  "]];
  for (const [group, query] of typed) {
    assert.deepEqual(plain(index.find(group, query)), plain(fresh().find(group, query)), `${group}/${query}`);
  }
});

test("the index finds names even before it has folded them all ahead of time", () => {
  const { index } = indexOf([["Élan", "A"], ["Ébène", "A"], ["Zèbre", "A"]]);
  assert.equal(index.prepare(1), true);
  assert.deepEqual(plain(index.find("", "ebene")), [1]);
  assert.equal(index.prepare(1), false);
});

test("neighbours follow the group's order, wrap around and start at an end from outside", () => {
  const { index, channels } = indexOf([["A", "x"], ["B", "y"], ["C", "x"], ["D", "x"]]);
  const name = (c) => (c ? c.name : null);
  assert.equal(name(index.neighbour("x", 2, 1)), "D");
  assert.equal(name(index.neighbour("x", 3, 1)), "A");
  assert.equal(name(index.neighbour("x", 0, -1)), "D");
  assert.equal(name(index.neighbour("x", 1, 1)), "A", "B is not in x: the first of x");
  assert.equal(name(index.neighbour("x", null, -1)), "D");
  assert.equal(name(index.neighbour("", 0, -1)), "D");
  assert.equal(name(index.neighbour("y", 1, 1)), "B", "alone in its group");
  assert.equal(index.neighbour("z", 0, 1), null);
  assert.equal(channels.length, 4);
});
