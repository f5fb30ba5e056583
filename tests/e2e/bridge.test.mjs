// Page calls reach the native side both ways the bridge knows, and only the
// program's own page, with the process's call key, gets through.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
  // Nesting past the reader's bound is refused as malformed arguments are.
  const deep = JSON.parse("[".repeat(300) + "]".repeat(300));
  assert.deepEqual(
    await call("plugin:store|set", { rid: 1, key: "k", value: deep }),
    { err: "the arguments of plugin:store|set are not valid JSON" },
  );
});

test("a POST without the call key is refused", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch("/connector-call/read_file", {
       method: "POST",
       body: "{}",
       headers: { "Content-Type": "application/json", "Bridge-Key": "guess" },
     }).then(async (r) => done([r.headers.get("Call-Succeeded"), await r.text()]), (e) => done(String(e)));`,
  );
  assert.deepEqual(answer, ["false", "Command read_file not allowed by ACL"]);
});

test("a large call whose next piece cannot be sent does not hold its service", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__connectorBridge;
     const fetch = window.fetch;
     window.fetch = (url, init) => {
       const piece = new Headers(init && init.headers).get("Body-Piece");
       return piece && piece.split(" ")[1] === "1"
         ? Promise.reject(new TypeError("cut off"))
         : fetch(url, init);
     };
     (async () => {
       const rid = await bridge.invoke("plugin:store|load", { path: "large.json", autoSave: false });
       const set = await bridge
         .invoke("plugin:store|set", { rid, key: "large", value: "x".repeat(6 << 20) })
         .catch((reason) => reason);
       window.fetch = fetch;
       const got = await bridge.invoke("plugin:store|get", { rid, key: "large" });
       done({ set, got });
     })().catch((reason) => done(String(reason)));`,
  );
  assert.deepEqual(answer, { set: "TypeError: cut off", got: [null, false] });
});

test("large calls beyond those the program reads at once wait for their turn", async () => {
  const folder = mkdtempSync(join(tmpdir(), "connector-large-"));
  try {
    const answers = await program.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const content = "x".repeat(5 << 20);
       Promise.all(
         Array.from({ length: 12 }, (_, n) =>
           window.__connectorBridge
             .invoke("write_file", { path: arguments[0] + "/" + n, content })
             .catch((reason) => reason),
         ),
       ).then(done);`,
      [folder],
    );
    assert.deepEqual(answers, Array(12).fill(null));
    for (let n = 0; n < 12; n++) {
      assert.equal(statSync(join(folder, String(n))).size, 5 << 20);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// The page's calls go over the message channel from here on.
test("when the protocol is blocked, calls go over the message channel in order", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const warnings = [];
     console.warn = (...words) => warnings.push(words.join(" "));
     window.fetch = () => Promise.reject(new TypeError("blocked"));
     const bridge = window.__connectorBridge;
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

test("messages without the call key are neither answered nor run", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__connectorBridge;
     const ran = [];
     const ok = bridge.transformCallback((value) => ran.push(["ok", value]));
     const error = bridge.transformCallback((value) => ran.push(["error", value]));
     const post = (message) =>
       window.webkit.messageHandlers.shell.postMessage(JSON.stringify(message));
     post({ cmd: "read_file", callback: ok, error, payload: { path: "/etc/hostname" }, key: "guess" });
     post({ callback: ok, error });
     post({ cmd: "read_file", callback: ok, error, payload: ["x"] });
     post({ cmd: "read_file", callback: ok, error, payload: [1e300], key: null });
     // A call of the page on the same channel is read after them, so its
     // answer comes once they have all been dealt with.
     window.fetch = () => Promise.reject(new TypeError("blocked"));
     bridge.invoke("after_them", {}).catch((e) => done({ ran, after: e }));`,
  );
  assert.deepEqual(answer, {
    ran: [],
    after: "Command after_them not found",
  });
});

test("frames of the page get no bridge", async () => {
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const frame = document.createElement("iframe");
     frame.src = "/index.html";
     frame.onload = () => done({
       top: typeof window.__connectorBridge,
       frame: typeof frame.contentWindow.__connectorBridge,
     });
     document.body.appendChild(frame);`,
  );
  assert.deepEqual(answer, { top: "object", frame: "undefined" });
});
