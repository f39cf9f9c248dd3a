// Drives the shell's native objects for one scenario (window.E2E, written by the test driver
// into config.js) and reports what came back to the driver's loopback server. Reports go out
// with fetch, so they travel through the page relay like any cross-origin request.
(function () {
  'use strict';
  var cfg = window.E2E;
  var events = [];
  var waiters = [];

  function report(name, data) {
    return fetch(cfg.server + '/report?name=' + encodeURIComponent(name), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(data)
    }).catch(function () {});
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function record(name, payload) {
    events.push({ ev: name, payload: payload, t: Date.now() });
    waiters = waiters.filter(function (w) { if (w.test(name, payload)) { w.resolve(payload); return false; } return true; });
  }
  function waitFor(test, ms) {
    return new Promise(function (resolve) {
      waiters.push({ test: test, resolve: resolve });
      setTimeout(function () { resolve(null); }, ms);
    });
  }
  function waitEvent(name, ms) { return waitFor(function (n) { return n === name; }, ms); }

  window.__nativePlayerEvent = function (name, payload) { record(name, payload); };
  window.__nativeHashEvent = function (id, hash) { record('moviehash', { id: id, hash: hash }); };
  window.__nativeMediaEvent = function (action) { record('media', { action: action }); };
  window.Downloads = { refresh: function () { record('downloads', null); } };

  // The driver asks the page for something over the same channel: it answers /next.
  function nextCommand() {
    return fetch(cfg.server + '/next').then(function (r) { return r.text(); }).catch(function () { return ''; });
  }

  // Commands a scenario adds for itself: "name argument".
  var commands = {};

  // After its own steps each scenario follows the driver's commands until told to exit.
  async function commandLoop() {
    for (;;) {
      var command = await nextCommand();
      if (command === 'geom') {
        await report('geom', await window.__ixoWindowsShell.geom());
      } else if (command.indexOf('rect ') === 0) {  // "rect x y w h": the video area
        var r = command.slice(5).split(' ').map(Number);
        window.NativePlayer.setVideoRect(r[0], r[1], r[2], r[3]);
        await sleep(1000);
        await report('rect', await window.__ixoWindowsShell.geom());
      } else if (command === 'events') {  // every event so far, oldest first
        await report('events', events.map(function (e) { return { ev: e.ev, payload: e.payload }; }));
      } else if (command === 'stop') {
        window.NativePlayer.stop();
        await sleep(800);
        await report('stopped', await window.__ixoWindowsShell.geom());
      } else if (command === 'href') {
        await report('href', { href: location.href });
      } else if (command.indexOf('roundtrips ') === 0) {  // "roundtrips N": N geom() calls, one after the other
        var times = [];
        for (var i = Number(command.slice(11)); i > 0; i--) {
          var started = performance.now();
          await window.__ixoWindowsShell.geom();
          times.push(performance.now() - started);
        }
        var progresses = events.filter(function (e) { return e.ev === 'progress' && e.payload; });
        await report('roundtrips', { times: times, progress: progresses.length ? progresses.pop().payload : null });
      } else if (command === 'stats') {
        await report('stats', await window.__ixoWindowsShell.stats());
      } else if (command === 'exit') {
        window.NativePlayer.exit();
        return;
      } else if (commands[command.split(' ')[0]]) {
        await commands[command.split(' ')[0]](Number(command.split(' ')[1]));
      } else {
        await sleep(150);
      }
    }
  }

  // Element fullscreen of the page's own: becomes the window's fullscreen.
  document.getElementById('element-fullscreen').addEventListener('click', function () {
    document.documentElement.requestFullscreen().then(function () {
      return sleep(800);
    }).then(function () {
      return window.__ixoWindowsShell.geom();
    }).then(function (geom) {
      report('elementFullscreen', { geom: geom, element: !!document.fullscreenElement });
    }, function (e) {
      report('elementFullscreen', { error: String(e) });
    });
  });

  var scenarios = {};

  scenarios.startup = async function () {
    var hello = {
      origin: location.origin, href: location.href,
      webview: !!(window.chrome && window.chrome.webview), player: !!window.NativePlayer,
      version: window.__ixoWindowsShell && window.__ixoWindowsShell.version
    };
    var index = await fetch('/index.html');
    hello.indexStatus = index.status;
    hello.indexType = index.headers.get('content-type');
    hello.traversal = (await fetch('/js/%2E%2E%2F%2E%2E%2Fsecret.txt')).status;
    hello.colon = (await fetch('/C:/x.txt')).status;
    hello.missing = (await fetch('/missing.js')).status;
    // Relayed twice: the first answer sets a cookie that the second request must not carry.
    var first = await fetch(cfg.server + '/echo?n=1');
    hello.relaySetCookieSeen = first.headers.get('set-cookie');
    hello.relayCors = first.headers.get('access-control-allow-origin');
    await fetch(cfg.server + '/echo?n=2', { headers: { 'Authorization': 'Bearer e2e' } });
    await report('hello', hello);

    // A foreign frame tries every way to the bridge.
    ['/frame.html', '/hop.html'].forEach(function (page) {
      var frame = document.createElement('iframe');
      frame.src = cfg.server + page;
      document.getElementById('frames').appendChild(frame);
    });
    await sleep(1500);
    var geom = await window.__ixoWindowsShell.geom();
    await report('afterFrame', { geom: geom });

    // Downloads and movie hash.
    var listed = waitEvent('downloads', 5000);
    var started = Date.now();
    var id = window.NativeDownloads.start(cfg.download, 'Film e2e', 'film-e2e.bin');
    await listed;
    var done = null;
    for (var i = 0; i < 100 && !done; i++) {
      await sleep(100);
      var rows = JSON.parse(window.NativeDownloads.query(JSON.stringify([id])));
      if (rows.length && rows[0].status === 8) done = rows[0];
    }
    var finishedAt = Date.now();
    var hashed = waitEvent('moviehash', 10000);
    window.NativeSubtitles.movieHash(cfg.hashUrl, 7);
    var hash = await hashed;
    await sleep(300);
    var notices = events.filter(function (e) { return e.ev === 'notification'; })
      .map(function (e) { return e.payload; });
    await report('services', { download: done, finishedAfterMs: finishedAt - started, hash: hash, notices: notices });

    // Navigation away from the application is handed to the system's browser.
    location.href = cfg.server + '/outside?from=page';
    await sleep(1500);
    // A new window (from a script, not a click), a link to a new window, a mail address, a
    // file and a blank window: the first three go to the system, the others nowhere.
    window.open(cfg.server + '/outside?from=open');
    var link = document.createElement('a');
    link.href = cfg.server + '/outside?from=link';
    link.target = '_blank';
    document.body.appendChild(link);
    link.click();
    window.open('about:blank');
    location.href = 'mailto:e2e@example.invalid';
    await sleep(300);
    location.href = 'file:///etc/hostname';
    await sleep(500);
    await report('stillHere', { href: location.href });
  };

  // Links and forms of the page that leave the application, and downloads in the page and in a
  // frame. Nothing here may leave the page; what leaves goes to the system's browser.
  scenarios.leaving = async function () {
    function link(href, target) {
      var a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      return a;
    }
    function form(action, method) {
      var f = document.createElement('form');
      f.action = action;
      f.method = method;
      var field = document.createElement('input');
      field.name = 'q';
      field.value = 'x y';
      f.appendChild(field);
      document.body.appendChild(f);
      return f;
    }
    ['/saving-frame.html', '/free-frame.html'].forEach(function (page) {
      var frame = document.createElement('iframe');
      frame.src = cfg.server + page;
      document.getElementById('frames').appendChild(frame);
    });
    var side = document.createElement('iframe');
    side.name = 'side';
    document.getElementById('frames').appendChild(side);
    var saved = link('/e2e.js');  // the page's own file: a download, not a navigation
    saved.download = 'piece-page.js';
    saved.click();
    link(cfg.server + '/into-frame', 'side').click();
    var cancelled = link(cfg.server + '/leave-cancelled');
    cancelled.addEventListener('click', function (e) { e.preventDefault(); });
    cancelled.click();
    link(cfg.server + '/leave-link?a=1#haut').click();
    await sleep(200);
    form(cfg.server + '/leave-get', 'get').requestSubmit();
    await sleep(200);
    form(cfg.server + '/leave-post', 'post').requestSubmit();
    await sleep(200);
    // Not a link: stopped at its answer, which may cut the page's requests of that moment
    // short; the driver asks where the page is once it is over.
    location.href = cfg.server + '/attach?from=page';
  };

  // The page is up (benchmark of the time to a shown page).
  scenarios.shown = async function () { await report('shown', {}); };

  // What the page of an installed shell is offered (the updater only where it can work).
  scenarios.installed = async function () {
    await report('installed', {
      origin: location.origin, player: !!window.NativePlayer, downloads: !!window.NativeDownloads,
      updater: typeof window.NativeUpdate
    });
  };

  scenarios.geom = async function () {
    await report('geom', await window.__ixoWindowsShell.geom());
  };

  scenarios.playback = async function () {
    if (cfg.fullscreen) {  // the window full screen before the video starts, as a player started full screen
      window.chrome.webview.postMessage('fullscreen|');
      await sleep(800);
    }
    var state = waitEvent('state', 8000);
    var progress = waitEvent('progress', 8000);
    var tracks = waitEvent('tracks', 8000);
    window.NativePlayer.load(cfg.stream, 'movie', 0);
    var got = { state: await state, progress: await progress, tracks: await tracks };
    await sleep(1200);
    got.geom = await window.__ixoWindowsShell.geom();
    await report('playing', got);
  };

  // Plays a film and tells the shell what it is, for the desktop's media controls.
  scenarios.media = async function () {
    var state = waitFor(function (n, p) { return n === 'state' && p && !p.buffering && !p.paused; }, 10000);
    var progress = waitFor(function (n, p) { return n === 'progress' && p && p.duration > 0; }, 10000);
    window.NativePlayer.load(cfg.stream, 'movie', 0);
    window.NativePlayer.setNowPlaying('Film e2e', 'Essais', '/logo.png', true, false);
    await report('playing', { state: await state, progress: await progress });
  };

  // A page over the video as a player draws one: a translucent bar along the top, a subtitle
  // line at the bottom, a small opaque mark, and with cfg.animated a spinning element.
  scenarios.overlay = async function () {
    document.getElementById('status').style.visibility = 'hidden';
    document.getElementById('element-fullscreen').style.visibility = 'hidden';
    var style = document.createElement('style');
    style.textContent =
      '#bar { position: fixed; left: 0; top: 0; right: 0; height: 40px; background: rgba(0, 0, 0, 0.5); }' +
      '#subtitle { position: fixed; left: 0; right: 0; bottom: 60px; text-align: center; font: 32px sans-serif;' +
      ' color: #fff; text-shadow: 0 0 3px #000; }' +
      '#mark { position: fixed; left: 100px; top: 300px; width: 4px; height: 4px; background: #f0f; }' +
      '#spinner { position: fixed; right: 40px; bottom: 40px; width: 24px; height: 24px; background: #fc0;' +
      ' animation: spin 1s linear infinite; } @keyframes spin { to { transform: rotate(360deg); } }';
    document.head.appendChild(style);
    ['bar', 'subtitle', 'mark'].concat(cfg.animated ? ['spinner'] : []).forEach(function (id) {
      var node = document.createElement('div');
      node.id = id;
      document.body.appendChild(node);
    });
    document.getElementById('subtitle').textContent = 'Sous-titre au-dessus de la video';
    reportInput();
    await scenarios.playback();
  };

  // The page heard while a video plays under it: every key and the first pointer move after each
  // "arm" are reported at once, with the time the page's handler ran ("at", milliseconds since
  // the epoch, as the driver's clock counts).
  function reportInput() {
    var armed = false;
    var lastProgress = null;
    function now() { return performance.timeOrigin + performance.now(); }
    window.addEventListener('keydown', function (e) {
      report('keydown', { key: e.key, at: now(), progress: lastProgress });
    });
    window.addEventListener('keyup', function (e) {
      report('keyup', { key: e.key, at: now(), progress: lastProgress });
    });
    window.addEventListener('mousemove', function (e) {
      if (!armed) return;
      armed = false;
      report('mousemove', { x: e.screenX, y: e.screenY, at: now(), progress: lastProgress });
    });
    waiters.push({ test: function (n, p) { if (n === 'progress' && p) lastProgress = p; return false; },
                   resolve: function () {} });
    commands.arm = function () { armed = true; return report('armed', {}); };
  }

  // With cfg.empty the page draws nothing at all over the video.
  scenarios.listening = async function () {
    if (cfg.empty) document.body.style.visibility = 'hidden';
    reportInput();
    await scenarios.playback();
  };

  // Plays when the driver says "play"; "position" reports the last progress event.
  scenarios.later = async function () {
    var lastProgress = null;
    waiters.push({ test: function (n, p) { if (n === 'progress' && p) lastProgress = p; return false; },
                   resolve: function () {} });
    commands.play = function () { return scenarios.playback(); };
    commands.position = function () { return report('position', lastProgress || { position: -1 }); };
    await report('ready', {});
  };

  var run = scenarios[cfg.scenario];
  if (run) {
    run().catch(function (e) { return report('failure', { message: String(e && e.stack || e) }); })
      .then(commandLoop);
  }
})();
