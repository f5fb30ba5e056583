// The program's own file commands, the built-in path and resources services
// and the page permission set, called from the page through the real bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  closeSync,
  constants,
  mkdtempSync,
  openSync,
  readFileSync,
  readSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invokeInPage, programFixture, sleep } from "./harness.mjs";

const program = programFixture();
const identifier = "com.brevindelworks.qorv.installer.app";

const call = (command, args) => invokeInPage(program.session, command, args);

test("the path service answers the page's four calls", async () => {
  const appLocalData = join(program.home.env.XDG_DATA_HOME, identifier);
  assert.deepEqual(
    await call("plugin:path|resolve_directory", { directory: 15 }),
    {
      ok: appLocalData,
    },
  );
  assert.deepEqual(
    await call("plugin:path|join", { paths: [appLocalData, "backups"] }),
    {
      ok: `${appLocalData}/backups`,
    },
  );
  assert.deepEqual(
    await call("plugin:path|extname", { path: "/shows/show.qorv" }),
    {
      ok: "qorv",
    },
  );
  assert.deepEqual(await call("plugin:path|extname", { path: "/shows/show" }), {
    err: "path does not have an extension",
  });
  assert.deepEqual(
    await call("plugin:path|basename", {
      path: "/shows/show.qorv",
      ext: ".qorv",
    }),
    { ok: "show" },
  );
  // undefined members are left out of the JSON text, as the page sends them
  assert.deepEqual(
    await call("plugin:path|basename", {
      path: "/shows/show.qorv",
      ext: undefined,
    }),
    { ok: "show.qorv" },
  );
});

test("the permission set refuses what it does not grant", async () => {
  for (const key of [
    "plugin:fs|size",
    "plugin:window|close",
    "plugin:opener|open_path",
  ]) {
    assert.deepEqual(await call(key, {}), {
      err: `Command ${key} not allowed by ACL`,
    });
  }
  assert.deepEqual(await call("plugin:resources|close", { rid: 4242 }), {
    err: "resource id 4242 is invalid",
  });
});

test("write_file and read_file carry the show file's text unchanged", async () => {
  const folder = mkdtempSync(join(tmpdir(), "connector-show-"));
  try {
    const show = join(folder, "show.qorv");
    const text = '\uFEFF{\r\n  "cues": ["é", "✓"]\r\n}';
    const before = program.session.stdout();
    assert.deepEqual(await call("write_file", { path: show, content: text }), {
      ok: null,
    });
    assert.equal(
      program.session.stdout().slice(before.length),
      `Wrote file to ${show}\n`,
    );
    assert.deepEqual(readFileSync(show), Buffer.from(text, "utf8"));
    assert.deepEqual(await call("read_file", { path: show }), { ok: text });

    // A show file of some MiB, as the page writes one, in several pieces:
    // indented JSON whose quotes, line breaks and tabs the call escapes, and
    // characters beyond ASCII, one beyond 16 bits among them.
    const cues = Array.from({ length: 90000 }, (_, n) => ({
      name: `Cue ${n} "é"\t✓`,
      level: n % 100,
      note: n % 7 === 0 ? "🎵" : "",
    }));
    const large = JSON.stringify({ cues }, null, 2) + "\r\n";
    assert.deepEqual(await call("write_file", { path: show, content: large }), {
      ok: null,
    });
    assert.deepEqual(readFileSync(show), Buffer.from(large, "utf8"));

    assert.deepEqual(
      await call("write_file", { path: show, content: undefined }),
      {
        err: "invalid args `content` for command `write_file`: command write_file missing required key content",
      },
    );
    assert.deepEqual(await call("read_file", { path: 1.5 }), {
      err: "invalid args `path` for command `read_file`: invalid type: floating point `1.5`, expected a string",
    });
    writeFileSync(show, Buffer.from([0x7b, 0xff, 0x7d]));
    assert.deepEqual(await call("read_file", { path: show }), {
      err: "Failed to read file: stream did not contain valid UTF-8",
    });
    assert.deepEqual(
      await call("write_file", {
        path: join(folder, "missing", "show.qorv"),
        content: "x",
      }),
      { err: "No such file or directory (os error 2)" },
    );
    // The two writes that succeeded, and nothing for those that failed.
    assert.equal(
      program.session.stdout().slice(before.length).split("\n").length,
      3,
    );
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a 16 MiB show file reads whole through the first way", async () => {
  const folder = mkdtempSync(join(tmpdir(), "connector-show-"));
  try {
    const show = join(folder, "big.qorv");
    const line = '{"cue": "é ✓ \\" \\\\ \\t"}\n';
    const text = line.repeat(
      Math.ceil((16 * 1024 * 1024) / Buffer.byteLength(line)),
    );
    writeFileSync(show, text);
    const answer = await program.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const sent = [];
       const fetch = window.fetch;
       // The page's own service calls may be under way; the channel's
       // fetches are the second way a large answer could travel.
       const serviceCall = "/connector-call/" + encodeURIComponent("plugin:");
       const channelFetch = "/connector-call/" + encodeURIComponent("plugin:connector-bridge");
       window.fetch = (url, init) => {
         const text = String(url);
         if (!text.includes(serviceCall) || text.includes(channelFetch)) sent.push(text);
         return fetch(url, init);
       };
       window.__connectorBridge.invoke("read_file", { path: arguments[0] }).then((text) => {
         let sum = 0;
         for (let i = 0; i < text.length; i += 4099) sum = (sum * 31 + text.charCodeAt(i)) >>> 0;
         window.fetch = fetch;
         done({ length: text.length, sum, sent });
       }, (error) => done({ error }));`,
      [show],
    );
    let sum = 0;
    for (let i = 0; i < text.length; i += 4099)
      sum = (sum * 31 + text.charCodeAt(i)) >>> 0;
    assert.deepEqual(answer, {
      length: text.length,
      sum,
      sent: ["app://localhost/connector-call/read_file"],
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a command that waits leaves the program answering other calls", async () => {
  const folder = mkdtempSync(join(tmpdir(), "connector-pipe-"));
  const pipe = join(folder, "pipe");
  execFileSync("mkfifo", [pipe]);
  // A reader that takes nothing yet: the write fills the pipe and waits.
  const reader = openSync(pipe, constants.O_RDONLY | constants.O_NONBLOCK);
  const size = 1 << 20;
  try {
    await program.session.execute(
      `window.__pipeWrite = "waiting";
       window.__connectorBridge.invoke("write_file", { path: arguments[0], content: "x".repeat(arguments[1]) })
         .then((ok) => { window.__pipeWrite = { ok }; }, (err) => { window.__pipeWrite = { err }; });`,
      [pipe, size],
    );
    const show = join(folder, "show.qorv");
    writeFileSync(show, "meanwhile");
    assert.deepEqual(await call("read_file", { path: show }), {
      ok: "meanwhile",
    });
    assert.equal(
      await program.session.execute("return window.__pipeWrite"),
      "waiting",
    );

    let taken = 0;
    const chunk = Buffer.alloc(64 * 1024);
    const deadline = Date.now() + 20000;
    while (taken < size && Date.now() < deadline) {
      try {
        taken += readSync(reader, chunk);
      } catch (error) {
        if (error.code !== "EAGAIN") throw error;
        await sleep(10);
      }
    }
    assert.equal(taken, size);
    let written;
    while (Date.now() < deadline) {
      written = await program.session.execute("return window.__pipeWrite");
      if (written !== "waiting") break;
      await sleep(20);
    }
    assert.deepEqual(written, { ok: null });
  } finally {
    closeSync(reader);
    rmSync(folder, { recursive: true, force: true });
  }
});
