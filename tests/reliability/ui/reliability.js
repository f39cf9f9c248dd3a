// Drives the shell for the reliability runs (window.E2E, written by the driver into config.js):
//   "noise": a burst of random bridge messages, then the driver's commands;
//   "soak":  zapping between streams with track, subtitle, seek and fullscreen changes, two
//            downloads removed and restarted, and a page-relay request every 100 ms.
// Reports go to the driver's loopback server through the page relay, like any cross-origin fetch.
(function () {
  'use strict';
  var cfg = window.E2E;
  var webview = window.chrome.webview;
  var waiters = [];
  var lastTracks = null;

  function report(name, data) {
    return fetch(cfg.server + '/report?name=' + encodeURIComponent(name), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(data)
    }).catch(function () {});
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function waitFor(test, ms) {
    return new Promise(function (resolve) {
      var w = { test: test, resolve: resolve };
      waiters.push(w);
      setTimeout(function () { waiters = waiters.filter(function (x) { return x !== w; }); resolve(null); }, ms);
    });
  }
  window.__nativePlayerEvent = function (name, payload) {
    if (name === 'tracks') lastTracks = payload;
    waiters = waiters.filter(function (w) {
      if (w.test(name, payload)) { w.resolve({ ev: name, payload: payload }); return false; }
      return true;
    });
  };
  window.__nativeHashEvent = function () {};
  function playingOrError(name, p) {
    return name === 'error' || (name === 'state' && p && p.buffering === false && p.paused === false);
  }

  // A seeded generator, so that a failing run can be replayed.
  var seed = cfg.seed >>> 0 || 1;
  function rand(n) {
    seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0;
    return seed % n;
  }
  function pick(list) { return list[rand(list.length)]; }

  var COMMANDS = ['dlList', 'dlStart', 'dlRemove', 'movieHash', 'updInstall', 'load', 'play', 'pause',
                  'stop', 'seek', 'setRate', 'setFill', 'selectAudio', 'selectText', 'setSubtitle',
                  'setSubtitleScale', 'setBufferLevel', 'stats', 'setVideoRect', 'geom', 'fullscreen',
                  'nosuchcommand', '', 'LOAD', 'exit '];
  var hugeCache = {};
  function huge(size) {
    if (!hugeCache[size]) hugeCache[size] = new Array(size + 1).join('A');
    return hugeCache[size];
  }
  function randomArg() {
    switch (rand(16)) {
      case 0: return '';
      case 1: return String(rand(2000000000) - 1000000000);
      case 2: return pick(['9223372036854775807', '-9223372036854775808', '99999999999999999999999',
                           '1e308', '-1e308', 'NaN', 'Infinity', '-0', '0x10', '1,5', '  7 ']);
      case 3: return String(Math.random() * 4 - 2);
      case 4: return pick(['%', '%4', '%G1', '%E9', '%ED%A0%80', '%C3', '%00', '%FF%FE']);  // cut short / invalid
      case 5: return pick(['\uD800', '\uDFFF', 'a\uD83D', '\uDE00b']);  // lone surrogates
      case 6: return huge(pick([1024, 65536, 1048576]));
      case 7: return cfg.server + '/media/' + pick(['clip.mp4', 'missing.mp4', '../../etc/passwd']);
      case 8: return 'http://127.0.0.1:1/' + rand(100);
      case 9: return pick(['file:///etc/passwd', 'javascript:alert(1)', 'ixo://app/x', '\\\\server\\share\\f.mkv']);
      case 10: return pick(['movie', 'live', 'series', '']);
      case 11: return String(rand(200));
      case 12: return pick(['|', '||', '%7C', '\r\n', '\u0000', 'é€😀']);
      default: return String.fromCharCode(32 + rand(90)) + rand(1000);
    }
  }
  if (cfg.commands) COMMANDS = cfg.commands;  // a subset, to narrow down a finding
  function randomMessage() {
    var command = pick(COMMANDS);
    if (command === 'exit ') command = 'exit';
    var n = rand(8);
    var args = [];
    for (var i = 0; i < n; i++) {
      var a = randomArg();
      // Mostly encoded like the page script does, sometimes raw.
      try { args.push(rand(4) ? encodeURIComponent(a) : a); } catch (e) { args.push(a); }
    }
    if (command === 'exit') return 'exit' + String.fromCharCode(1);  // a near miss of the one command that closes
    return command + (n || rand(2) ? '|' : '') + args.join('|');
  }

  async function noise() {
    var started = Date.now();
    var sent = 0;
    var bytes = 0;
    for (var i = 0; i < cfg.messages; i++) {
      var message = randomMessage();
      webview.postMessage(message);
      sent++;
      bytes += message.length;
      if (i % 500 === 499) await sleep(0);  // let events and reports through now and then
    }
    await report('noiseDone', { sent: sent, chars: bytes, ms: Date.now() - started });
  }

  async function zap(stream, n) {
    var outcome = waitFor(playingOrError, 20000);
    lastTracks = null;
    window.NativePlayer.load(stream.url, stream.kind, 0);
    var result = await outcome;
    var ok = !!result && (result.ev === 'state') === stream.plays;
    if (result && result.ev === 'state') {
      await sleep(400);
      window.NativePlayer.seek(1500 + rand(2000));
      if (lastTracks && lastTracks.audio && lastTracks.audio.length > 1) window.NativePlayer.selectAudio(1);
      if (lastTracks && lastTracks.text && lastTracks.text.length > 0) window.NativePlayer.selectText(0);
      if (n % 2 === 0) window.NativePlayer.setSubtitle(cfg.vtt, 'Externe', 'fr');
      if (n % 3 === 0) { webview.postMessage('fullscreen|'); await sleep(300); webview.postMessage('fullscreen|'); }
    }
    await sleep(cfg.zapMs);
    window.NativePlayer.stop();
    return { stream: stream.name, outcome: result ? result.ev : 'timeout',
             payload: result ? result.payload : null, ok: ok };
  }

  async function soak() {
    var end = Date.now() + cfg.durationMs;
    var pinging = true;
    setInterval(function () {
      if (pinging) fetch(cfg.server + '/ping?t=' + Date.now()).catch(function () {});
    }, 100);
    var downloads = [];
    function startDownload(k) {
      downloads[k] = { id: window.NativeDownloads.start(cfg.downloads[k], 'Soak ' + k, 'soak-' + k + '.bin'),
                       at: Date.now() };
    }
    startDownload(0);
    startDownload(1);
    var n = 0;
    while (Date.now() < end) {
      var result = await zap(cfg.streams[n % cfg.streams.length], n);
      await report('zap', { n: n, result: result });
      // Stopped: the driver answers once it has sampled threads and descriptors, when the
      // stream and every transfer are gone.
      pinging = false;
      await fetch(cfg.server + '/between?n=' + n).catch(function () {});
      pinging = true;
      for (var k = 0; k < 2; k++) {
        if (Date.now() - downloads[k].at > cfg.downloadRestartMs) {
          window.NativeDownloads.remove(downloads[k].id);
          startDownload(k);
        }
      }
      n++;
    }
    await report('soakDone', { zaps: n });
  }

  // The driver's commands after the run: "geom", "play <url>", "exit".
  async function commandLoop() {
    for (;;) {
      var command = await fetch(cfg.server + '/next').then(function (r) { return r.text(); }, function () { return ''; });
      if (command === 'geom') {
        await report('geom', await window.__ixoWindowsShell.geom());
      } else if (command.indexOf('play ') === 0) {
        var outcome = waitFor(playingOrError, 20000);
        window.NativePlayer.load(command.slice(5), 'movie', 0);
        await report('played', await outcome);
      } else if (command === 'exit') {
        window.NativePlayer.exit();
        return;
      } else {
        await sleep(150);
      }
    }
  }

  (cfg.mode === 'noise' ? noise() : soak())
    .catch(function (e) { return report('failure', { message: String(e && e.stack || e) }); })
    .then(commandLoop);
})();
