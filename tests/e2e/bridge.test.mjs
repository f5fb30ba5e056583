// Page calls reach the native side both ways the bridge knows, and only the
// program's own page, with the process's call key, gets through.
import { test } from "node:test";
import assert from "node:assert/strict";
import { invokeInPage, programFixture } from "./harness.mjs";

const program = programFixture();

const call = (command, args) => invokeInPage(program.session, command, args);

test("the first way answers successes and failures", async () => {
  assert.deepEqual(await call("Read_File", {}), {
    err: "Command Read_File not found",
  });
  assert.deepEqual(await call("plugin:nothing|load", {}), {
    err: "Command plugin:nothing|load not allowed by ACL",
  });
});

test("a POST without the call key is refused", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch("/__shell_ipc/read_file", {
       method: "POST",
       body: "{}",
       headers: { "Content-Type": "application/json", "Shell-Call-Key": "guess" },
     }).then(async (r) => done([r.headers.get("Shell-Ok"), await r.text()]), (e) => done(String(e)));`,
  );
  assert.deepEqual(answer, ["false", "Command read_file not allowed by ACL"]);
});

test("a message without the call key is refused", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__SHELL_BRIDGE__;
     const ok = bridge.transformCallback(() => done("resolved"), true);
     const error = bridge.transformCallback((e) => done(e), true);
     window.webkit.messageHandlers.shell.postMessage(JSON.stringify({
       cmd: "read_file", callback: ok, error, payload: { path: "/etc/hostname" }, options: {}, key: "guess",
     }));`,
  );
  assert.equal(answer, "Command read_file not allowed by ACL");
});

test("when the protocol is blocked, calls go over the message channel in order", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const warnings = [];
     console.warn = (...words) => warnings.push(words.join(" "));
     window.fetch = () => Promise.reject(new TypeError("blocked"));
     const bridge = window.__SHELL_BRIDGE__;
     Promise.allSettled([
       bridge.invoke("first_unknown", {}),
       bridge.invoke("plugin:nothing|x", {}),
     ]).then((results) => done({ results: results.map((r) => r.reason), warnings: warnings.length }));`,
  );
  assert.deepEqual(answer, {
    results: [
      "Command first_unknown not found",
      "Command plugin:nothing|x not allowed by ACL",
    ],
    warnings: 1,
  });
});

test("frames of the page get no bridge", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const frame = document.createElement("iframe");
     frame.src = "/index.html";
     frame.onload = () => done({
       top: typeof window.__SHELL_BRIDGE__,
       frame: typeof frame.contentWindow.__SHELL_BRIDGE__,
     });
     document.body.appendChild(frame);`,
  );
  assert.deepEqual(answer, { top: "object", frame: "undefined" });
});
