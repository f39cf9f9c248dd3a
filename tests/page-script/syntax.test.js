// The script must parse as ECMAScript 5 and keep to one strict-mode function expression.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const { SOURCE } = require("./page.js");

// Node carries a JavaScript parser for its own use; a child process with internals exposed
// lends it to this test without any package to install.
const PARSE = `
const acorn = require("internal/deps/acorn/acorn/dist/acorn");
let text = "";
process.stdin.on("data", (c) => { text += c; });
process.stdin.on("end", () => {
  try {
    const ast = acorn.parse(text, { ecmaVersion: 5, sourceType: "script" });
    const callee = ast.body[0]?.expression?.callee;
    process.stdout.write(JSON.stringify({ ok: true, body: ast.body.map((n) => n.type),
      callee: callee?.type, directive: callee?.body?.body[0]?.directive }));
  } catch (e) {
    process.stdout.write(JSON.stringify({ ok: false, error: e.message }));
  }
});`;

function parseAsEs5(text) {
  const run = spawnSync(process.execPath, ["--expose-internals", "-e", PARSE], { input: text });
  if (run.status !== 0 || !run.stdout.length) return null;
  return JSON.parse(run.stdout.toString());
}

test("the page script is ECMAScript 5: one strict immediately invoked function", (t) => {
  const probe = parseAsEs5("var a = 1;");
  if (!probe || !probe.ok) return t.skip("this node offers no parser to borrow");
  assert.equal(parseAsEs5("let a = () => 1;").ok, false, "the parser rejects later syntax");

  const result = parseAsEs5(SOURCE);
  assert.equal(result.ok, true, result.error);
  assert.deepEqual(result.body, ["ExpressionStatement"]);
  assert.equal(result.callee, "FunctionExpression");
  assert.equal(result.directive, "use strict");
});
