// The native objects: what each call sends, with the rounding and defaults of its arguments.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, decodeMessage, VERSION } = require("./page.js");

function sent(call) {
  const page = loadPage();
  page.take(); // the first list request
  call(page.win);
  return page.take();
}

test("player calls go out as one message each, arguments rounded and defaulted", () => {
  const cases = [
    [(w) => w.NativePlayer.load("http://h/a.ts", "live", 1500.6), "load|http%3A%2F%2Fh%2Fa.ts|live|1501"],
    [(w) => w.NativePlayer.load("u", "movie", "1500.6"), "load|u|movie|1501"],
    [(w) => w.NativePlayer.load("u", "movie"), "load|u|movie|0"],
    [(w) => w.NativePlayer.load("u", "movie", "abc"), "load|u|movie|0"],
    [(w) => w.NativePlayer.load("u", "movie", -2.5), "load|u|movie|-2"],
    [(w) => w.NativePlayer.load(undefined, null, null), "load|||0"],
    [(w) => w.NativePlayer.play(), "play|"],
    [(w) => w.NativePlayer.pause(), "pause|"],
    [(w) => w.NativePlayer.stop(), "stop|"],
    [(w) => w.NativePlayer.seek(61999.5), "seek|62000"],
    [(w) => w.NativePlayer.seek(), "seek|0"],
    [(w) => w.NativePlayer.setRate(0), "setRate|1"],
    [(w) => w.NativePlayer.setRate("vite"), "setRate|1"],
    [(w) => w.NativePlayer.setRate("1.5"), "setRate|1.5"],
    [(w) => w.NativePlayer.setRate(0.75), "setRate|0.75"],
    [(w) => w.NativePlayer.setFill(true, 16.4, 9), "setFill|1|16|9"],
    [(w) => w.NativePlayer.setFill(0, "1920", undefined), "setFill|0|1920|0"],
    [(w) => w.NativePlayer.setFill("x", NaN, 9.5), "setFill|1|0|10"],
    [(w) => w.NativePlayer.selectAudio(2), "selectAudio|2"],
    [(w) => w.NativePlayer.selectText(-1), "selectText|-1"],
    [(w) => w.NativePlayer.selectText(), "selectText|"],
    [(w) => w.NativePlayer.setSubtitle("WEBVTT\n\n1", "Français", "fr"), "setSubtitle|WEBVTT%0A%0A1|Fran%C3%A7ais|fr"],
    [(w) => w.NativePlayer.setSubtitle(null, 0, false), "setSubtitle|||"],
    [(w) => w.NativePlayer.setSubtitleScale(1.25), "setSubtitleScale|1.25"],
    [(w) => w.NativePlayer.setNowPlaying("Arte | HD", "Documentaires", "/logos/a b.png", true, 0),
      "nowPlaying|Arte%20%7C%20HD|Documentaires|%2Flogos%2Fa%20b.png|1|0"],
    [(w) => w.NativePlayer.setNowPlaying("Film"), "nowPlaying|Film|||0|0"],
    [(w) => w.NativePlayer.setNowPlaying(null, undefined, 0, "yes", {}), "nowPlaying||||1|1"],
    [(w) => w.NativePlayer.setBufferLevel("LARGE"), "setBufferLevel|LARGE"],
    [(w) => w.NativePlayer.setVideoRect(0.5, "0.25", NaN, undefined), "setVideoRect|0.5|0.25|0|0"],
    [(w) => w.NativePlayer.setVideoRect(), "setVideoRect|0|0|0|0"],
    [(w) => w.NativePlayer.exit(), "exit|"],
    [(w) => w.NativePlayer.enterPip(), null],
    [(w) => w.NativeSubtitles.movieHash("file:///C:/a b.mkv", "7"), "movieHash|file%3A%2F%2F%2FC%3A%2Fa%20b.mkv|7"],
    [(w) => w.NativeSubtitles.movieHash(null, "x"), "movieHash||0"],
    [(w) => w.NativeUpdate.install("https://h/v.zip", "AB12"), "updInstall|https%3A%2F%2Fh%2Fv.zip|AB12"],
    [(w) => w.NativeUpdate.install(), "updInstall||"],
  ];
  for (const [call, expected] of cases) {
    assert.deepEqual(sent(call), expected === null ? [] : [expected], String(call));
  }
});

test("synchronous answers of the player", () => {
  const { win } = loadPage();
  assert.equal(win.NativePlayer.deviceType(), "desktop");
  assert.equal(win.NativePlayer.frameRate(), -1);
  assert.equal(win.NativePlayer.pipAvailable(), false);
  assert.equal(win.__ixoWindowsShell.version, VERSION);
});

test("arguments with bars, percent signs, spaces and accents arrive intact", () => {
  const values = ["a|b", "||", "100%", "%41%zz", "a+b c", "é à ü", "日本", "🎬 film", "x\u0000y", ""];
  for (const value of values) {
    const [message] = sent((w) => w.NativePlayer.setSubtitle(value, "l|2", "%7C"));
    assert.equal(message.split("|").length, 4, message);
    assert.deepEqual(decodeMessage(message), ["setSubtitle", value || "", "l|2", "%7C"]);
  }
});

test("a lone surrogate does not make a call throw; it arrives as U+FFFD", () => {
  const [message] = sent((w) => w.NativeDownloads.start("u", "ab\uD83Dc\uDC00\uDC00", "f"));
  assert.equal(decodeMessage(message)[3], "ab\uFFFDc\uFFFD\uFFFD");
});

test("the updater exists only when updates are allowed", () => {
  const allowed = loadPage({ updates: true }).win;
  assert.equal(allowed.NativeUpdate.canInstall(), true);
  assert.deepEqual(JSON.parse(allowed.NativeUpdate.version()), { name: VERSION });
  assert.equal("NativeUpdate" in loadPage({ updates: false }).win, false);
});
