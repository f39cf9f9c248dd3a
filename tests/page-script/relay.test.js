// The relay rule: which addresses fetch, XMLHttpRequest and __mediaProxy send through the
// page relay.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, APP_HOST, BACKEND_DOMAIN } = require("./page.js");

const relayed = (u) => "/__proxy?url=" + encodeURIComponent(u);

const CASES = [
  // [address, relayed?]
  ["http://provider.example/get.php?u=a&p=b", true],
  ["https://provider.example:8443/live/1.ts", true],
  ["HTTPS://PROVIDER.EXAMPLE/a", true],
  ["Http://provider.example/a", true],
  ["http://127.0.0.1:8080/demo.m3u", true],
  ["/index.html", false],
  ["logo.png", false],
  ["//provider.example/a", false],
  ["ftp://provider.example/a", false],
  ["data:text/plain,x", false],
  ["https:/broken", false],
  [`https://${APP_HOST}/build-id.txt`, false],
  [`https://${APP_HOST}`, false],
  [`HTTPS://${APP_HOST.toUpperCase()}/x`, false],
  [`https://${APP_HOST}?a=1`, false],
  [`https://${APP_HOST}.evil.example/x`, true],
  [`https://${APP_HOST}:444/x`, true],
  [`http://${APP_HOST}/x`, true],
  [`https://${BACKEND_DOMAIN}/api`, false],
  [`https://API.${BACKEND_DOMAIN.toUpperCase()}/v1`, false],
  [`https://a.b.${BACKEND_DOMAIN}:8443/v1`, false],
  [`https://not${BACKEND_DOMAIN}/v1`, true],
  [`https://${BACKEND_DOMAIN}.evil.example/v1`, true],
  ["http://[::1", true],
];

test("__mediaProxy relays exactly the addresses that need it", () => {
  const { win } = loadPage();
  for (const [u, needs] of CASES) assert.equal(win.__mediaProxy(u), needs ? relayed(u) : u, u);
  for (const other of [undefined, null, 42]) assert.equal(win.__mediaProxy(other), other);
});

test("fetch with a text address follows the same rule and keeps this and init", () => {
  const page = loadPage();
  const init = { method: "POST", body: "x" };
  for (const [u, needs] of CASES) {
    assert.equal(page.win.fetch(u, init), "response");
    const call = page.fetchCalls.pop();
    assert.equal(call.input, needs ? relayed(u) : u, u);
    assert.equal(call.init, init);
    assert.equal(call.self, page.windowInPage);
  }
});

test("fetch of a request object rebuilds it on the relay with the old request as init", () => {
  const page = loadPage();
  const original = { url: "https://provider.example/api?x=1", method: "POST", headers: { a: "1" } };
  page.win.fetch(original);
  const call = page.fetchCalls.pop();
  assert.equal(call.input.url, relayed(original.url));
  assert.equal(call.input.init, original);

  const own = { url: `https://${APP_HOST}/a.json` };
  page.win.fetch(own);
  assert.equal(page.fetchCalls.pop().input, own);

  const head = { url: "http://provider.example/a", method: "head", arrayBuffer: () => assert.fail("read") };
  page.win.fetch(head);
  assert.equal(page.fetchCalls.pop().input.init, head);

  const urlObject = new URL("https://provider.example/a");
  page.win.fetch(urlObject);
  assert.equal(page.fetchCalls.pop().input, urlObject, "a URL object has no url member");
});

test("XMLHttpRequest.open rewrites only the address and keeps every other argument", () => {
  const page = loadPage();
  const xhr = new page.win.XMLHttpRequest();
  assert.equal(xhr.open("GET", "http://provider.example/a", false, "user", "pw"), "opened");
  let call = page.xhrOpens.pop();
  assert.equal(call.self, xhr);
  assert.deepEqual(call.args, ["GET", relayed("http://provider.example/a"), false, "user", "pw"]);
  xhr.open("GET", "/local.json");
  assert.deepEqual(page.xhrOpens.pop().args, ["GET", "/local.json"]);
  xhr.open("GET");
  assert.deepEqual(page.xhrOpens.pop().args, ["GET"]);
});

test("under a custom scheme the application's own addresses are not relayed", () => {
  const { win } = loadPage({ protocol: "ixo:" });
  assert.equal(win.__mediaProxy(`ixo://${APP_HOST}/logo.svg`), `ixo://${APP_HOST}/logo.svg`);
  assert.equal(win.__mediaProxy(`https://${APP_HOST}/x`), relayed(`https://${APP_HOST}/x`));
  assert.equal(win.__mediaProxy("http://provider.example/a"), relayed("http://provider.example/a"));
});

test("a request object with a body goes to the relay with its bytes, not as a stream", async () => {
  const page = loadPage();
  const bytes = new Uint8Array([1, 2, 3]).buffer;
  const signal = {};
  const original = {
    url: "https://provider.example/api", method: "POST", headers: { "X-A": "1" },
    credentials: "include", cache: "no-store", redirect: "follow", referrer: "about:client",
    referrerPolicy: "no-referrer", integrity: "", keepalive: false, signal,
    arrayBuffer: () => Promise.resolve(bytes),
  };
  const init = { priority: "high" };
  assert.equal(await page.win.fetch(original, init), "response");
  const call = page.fetchCalls.pop();
  assert.equal(call.input.url, relayed(original.url));
  assert.equal(call.init, init);
  assert.equal(call.self, page.windowInPage);
  const sent = call.input.init;
  assert.equal(sent.body, bytes);
  assert.equal(sent.signal, signal);
  for (const key of ["method", "headers", "credentials", "cache", "redirect", "referrer",
    "referrerPolicy", "integrity", "keepalive"]) {
    assert.equal(sent[key], original[key], key);
  }

  const used = { url: "https://provider.example/api", method: "PUT",
    arrayBuffer: () => Promise.reject(new TypeError("body used")) };
  await assert.rejects(page.win.fetch(used), /body used/);
  assert.equal(page.fetchCalls.length, 0);
});
