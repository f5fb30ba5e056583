// The settings store, the start-at-login switch and the plugin command's
// early refusals, called from the page through the real bridge. Nothing here
// reaches the network: the plugin command stops before its download.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  readFileSync,
  existsSync,
  mkdtempSync,
  realpathSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invokeInPage, programFixture, programPath } from "./harness.mjs";

const program = programFixture();
const identifier = "com.brevindelworks.qorv.installer.app";

const call = (command, args) => invokeInPage(program.session, command, args);

test("one store per file, saved in the exact format", async () => {
  const first = await call("plugin:store|load", {
    path: "settings.json",
    autoSave: false,
  });
  const again = await call("plugin:store|load", {
    path: "settings.json",
    autoSave: true,
  });
  assert.deepEqual(again, first, "the page's later loads reach the same store");
  const rid = first.ok;
  assert.deepEqual(
    await call("plugin:store|set", {
      rid,
      key: "brevindel",
      value: "192.168.0.2",
    }),
    { ok: null },
  );
  await call("plugin:store|set", {
    rid,
    key: "qorv",
    value: "C:\\Shows\\main.qorv",
  });
  assert.deepEqual(await call("plugin:store|get", { rid, key: "qorv" }), {
    ok: ["C:\\Shows\\main.qorv", true],
  });
  assert.deepEqual(await call("plugin:store|get", { rid, key: "none" }), {
    ok: [null, false],
  });
  assert.deepEqual(await call("plugin:store|save", { rid }), { ok: null });
  const file = join(
    program.home.env.XDG_DATA_HOME,
    identifier,
    "settings.json",
  );
  assert.equal(
    readFileSync(file, "utf8"),
    '{\n  "brevindel": "192.168.0.2",\n  "qorv": "C:\\\\Shows\\\\main.qorv"\n}',
  );
});

test("a save sent right after a large set writes the set's value", async () => {
  // Sent together, unanswered: the set's body takes far longer to read than
  // the save's, and the save must still come after it.
  const answer = await program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const invoke = window.__connectorBridge.invoke;
     (async () => {
       const rid = await invoke("plugin:store|load", { path: "order.json", autoSave: false });
       const value = "cue ".repeat(4 * 1024 * 1024);
       await Promise.all([
         invoke("plugin:store|set", { rid, key: "big", value }),
         invoke("plugin:store|save", { rid }),
       ]);
       return "saved";
     })().then(done, (failure) => done(String(failure)));`,
  );
  assert.equal(answer, "saved");
  const saved = JSON.parse(
    readFileSync(
      join(program.home.env.XDG_DATA_HOME, identifier, "order.json"),
      "utf8",
    ),
  );
  assert.equal(saved.big?.length, 16 * 1024 * 1024);
});

test("start at login writes, reads and removes the autostart entry", async () => {
  const entry = join(
    program.home.env.XDG_CONFIG_HOME,
    "autostart",
    "brevindel-connector.desktop",
  );
  assert.deepEqual(await call("plugin:autostart|is_enabled", {}), {
    ok: false,
  });
  assert.deepEqual(await call("plugin:autostart|enable", {}), { ok: null });
  assert.match(
    readFileSync(entry, "utf8"),
    new RegExp(
      `^Exec="${realpathSync(programPath).replace(/[.]/g, "\\.")}"$`,
      "m",
    ),
  );
  assert.deepEqual(await call("plugin:autostart|is_enabled", {}), { ok: true });
  assert.deepEqual(await call("plugin:autostart|disable", {}), { ok: null });
  assert.equal(existsSync(entry), false);
  assert.deepEqual(await call("plugin:autostart|disable", {}), {
    err: "No such file or directory (os error 2)",
  });
});

test("install_plugin refuses before its download when the settings do not serve", async () => {
  const folder = mkdtempSync(join(tmpdir(), "connector-show-"));
  try {
    const { ok: rid } = await call("plugin:store|load", {
      path: "settings.json",
    });
    await call("plugin:store|set", {
      rid,
      key: "brevindel",
      value: "127.0.0.1",
    });
    await call("plugin:store|set", { rid, key: "qorv", value: 5 });
    assert.deepEqual(await call("install_plugin", {}), {
      err: "Expected a string in JSON value",
    });
    await call("plugin:store|set", {
      rid,
      key: "qorv",
      value: join(folder, "show.qorv"),
    });
    assert.deepEqual(await call("install_plugin", {}), {
      err: "Plugins folder not found",
    });
    assert.equal(existsSync(join(folder, "plugins")), false);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
