// The file-system service from the page through the real bridge: the page's
// own folder, a refused path, the watch of a file saved in place and by
// rename, and of a folder where a name that is not UTF-8 appears.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  renameSync,
  symlinkSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { programFixture, sleep, waitFor } from "./harness.mjs";

const program = programFixture();
const identifier = "com.brevindelworks.qorv.installer.app";
const local = { baseDir: 15 };

// Runs the bridge's invoke in the page as the page's wrappers do; a byte
// answer comes back as the list of its byte values.
const call = (command, args) =>
  program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__connectorBridge.invoke(arguments[0], arguments[1]).then(
       (ok) => done({ ok: ok instanceof ArrayBuffer ? Array.from(new Uint8Array(ok)) : ok }),
       (err) => done({ err }));`,
    [command, args],
  );

const text = (bytes) => Buffer.from(bytes).toString("utf8");

test("the page's calls reach its own folder and no further", async () => {
  // The page itself keeps its backups in the same folder: stay out of its way.
  const folder = join(program.home.env.XDG_DATA_HOME, identifier);
  const at = (path) => ({ path, options: local });
  assert.deepEqual(await call("plugin:fs|exists", at("fs-e2e")), { ok: false });
  assert.deepEqual(await call("plugin:fs|mkdir", at("fs-e2e")), { ok: null });
  assert.deepEqual(await call("plugin:fs|mkdir", at("fs-e2e")), {
    err: `failed to create folder ${folder}/fs-e2e: File exists (os error 17)`,
  });
  assert.deepEqual(await call("plugin:fs|exists", at("fs-e2e")), { ok: true });
  assert.deepEqual(
    await call("plugin:fs|write_text_file", {
      ...at("fs-e2e/show-1.qorv"),
      data: '{"show": "é"}',
    }),
    { ok: null },
  );
  const read = await call("plugin:fs|read_text_file", at("fs-e2e/show-1.qorv"));
  assert.equal(text(read.ok), '{"show": "é"}');
  assert.deepEqual(await call("plugin:fs|read_dir", at("fs-e2e")), {
    ok: [
      {
        name: "show-1.qorv",
        isDirectory: false,
        isFile: true,
        isSymlink: false,
      },
    ],
  });
  assert.deepEqual(await call("plugin:fs|remove", at("fs-e2e/show-1.qorv")), {
    ok: null,
  });
  assert.deepEqual(await call("plugin:fs|read_dir", at("fs-e2e")), { ok: [] });
  assert.deepEqual(await call("plugin:fs|remove", at("fs-e2e")), { ok: null });
  for (const [path, refused] of [
    ["/etc/hostname", "/etc/hostname"],
    ["../elsewhere", join(program.home.env.XDG_DATA_HOME, "elsewhere")],
    [".persisted-scope", join(folder, ".persisted-scope")],
  ]) {
    assert.deepEqual(
      await call("plugin:fs|read_text_file", { path, options: local }),
      { err: `forbidden path: ${refused}` },
      path,
    );
  }
});

test("the watch reports a save in place and a save by rename, until it ends", async () => {
  const folder = join(program.home.env.XDG_DATA_HOME, identifier);
  const show = join(folder, "show.qorv");
  writeFileSync(show, "first");
  // A page channel, as the page's IpcChannel makes one.
  const channel = await program.session.execute(
    `window.__watchEvents = [];
     return window.__connectorBridge.transformCallback(
       (m) => window.__watchEvents.push(m), false);`,
  );
  const watch = await call("plugin:fs|watch", {
    paths: [show],
    options: { recursive: false, delayMs: null },
    onEvent: `__CHANNEL__:${channel}`,
  });
  assert.equal(typeof watch.ok, "number", JSON.stringify(watch));
  const events = () => program.session.execute("return window.__watchEvents");

  writeFileSync(show, "saved in place");
  await waitFor(async () => (await events()).length > 0, {
    what: "a modify event",
  });
  writeFileSync(join(folder, "other.qorv"), "another file");
  writeFileSync(join(folder, ".show.qorv.tmp"), "saved by rename");
  renameSync(join(folder, ".show.qorv.tmp"), show);
  await waitFor(
    async () =>
      (await events()).some((m) => m.message?.type?.modify?.mode === "to"),
    { what: "a rename event" },
  );
  const received = await events();
  received.forEach((m, index) => assert.equal(m.index, index));
  for (const { message } of received.filter((m) => !m.end)) {
    assert.deepEqual(message.paths, [show]);
    assert.deepEqual(message.attrs, {});
  }
  assert.deepEqual(received[0].message.type, { modify: { kind: "any" } });
  assert.deepEqual(received.at(-1).message.type, {
    modify: { kind: "rename", mode: "to" },
  });
  assert.equal(readFileSync(show, "utf8"), "saved by rename");

  assert.deepEqual(await call("plugin:fs|unwatch", { rid: watch.ok }), {
    ok: null,
  });
  // The channel ends with the watch.
  await waitFor(async () => (await events()).at(-1).end, {
    what: "the channel's end",
  });
  const count = (await events()).length;
  writeFileSync(show, "after the watch");
  await sleep(300);
  assert.equal((await events()).length, count, "nothing after unwatch");
  assert.deepEqual(
    await call("plugin:fs|watch", {
      paths: [join(folder, "missing.qorv")],
      options: { recursive: false, delayMs: null },
      onEvent: `__CHANNEL__:${channel}`,
    }),
    {
      err: `failed to watch ${join(folder, "missing.qorv")}: No such file or directory (os error 2)`,
    },
  );
});

test("a file that claims a tebibyte and a link that leads out are refused, and the program goes on", async () => {
  const folder = join(program.home.env.XDG_DATA_HOME, identifier);
  const outside = join(program.home.env.XDG_DATA_HOME, "outside.qorv");
  const at = (path) => ({ path, options: local });
  mkdirSync(folder, { recursive: true });
  assert.deepEqual(
    await call("plugin:fs|write_text_file", { ...at("huge.bin"), data: "" }),
    { ok: null },
  );
  assert.deepEqual(
    await call("plugin:fs|truncate", { ...at("huge.bin"), len: 2 ** 40 }),
    { ok: null },
  );
  for (const command of ["read_file", "read_text_file"]) {
    assert.deepEqual(await call(`plugin:fs|${command}`, at("huge.bin")), {
      err: `failed to read file ${folder}/huge.bin: the file is larger than 512 MiB, the most that one read may hold`,
    });
  }
  assert.deepEqual(
    await call("read_file", { path: join(folder, "huge.bin") }),
    {
      err: "Failed to read file: the file is larger than 512 MiB, the most that one read may hold",
    },
  );
  assert.deepEqual(await call("plugin:fs|remove", at("huge.bin")), {
    ok: null,
  });

  symlinkSync(outside, join(folder, "away.qorv"));
  assert.deepEqual(
    await call("plugin:fs|write_text_file", { ...at("away.qorv"), data: "x" }),
    {
      err: `failed to write file ${folder}/away.qorv: Too many levels of symbolic links (os error 40)`,
    },
  );
  assert.equal(existsSync(outside), false);
  assert.deepEqual(await call("plugin:fs|remove", at("away.qorv")), {
    ok: null,
  });
});

test("a name that is not UTF-8 reaches the watching page with U+FFFD for its bytes", async () => {
  const folder = join(program.home.env.XDG_DATA_HOME, identifier);
  mkdirSync(folder, { recursive: true });
  const channel = await program.session.execute(
    `window.__folderEvents = [];
     return window.__connectorBridge.transformCallback(
       (m) => window.__folderEvents.push(m), false);`,
  );
  const watch = await call("plugin:fs|watch", {
    paths: [""],
    options: { baseDir: 15, recursive: false, delayMs: null },
    onEvent: `__CHANNEL__:${channel}`,
  });
  assert.equal(typeof watch.ok, "number", JSON.stringify(watch));
  // Made by another program: a name is bytes, whatever they encode.
  const odd = Buffer.concat([
    Buffer.from(`${folder}/`),
    Buffer.from([0xff, 0xfe]),
  ]);
  writeFileSync(odd, "");
  try {
    const created = await waitFor(
      async () =>
        (await program.session.execute("return window.__folderEvents")).find(
          (m) => m.message?.type?.create,
        ),
      { what: "the create event" },
    );
    assert.deepEqual(created.message.paths, [`${folder}/\uFFFD\uFFFD`]);
    assert.deepEqual(await call("plugin:fs|unwatch", { rid: watch.ok }), {
      ok: null,
    });
  } finally {
    unlinkSync(odd);
  }
});
