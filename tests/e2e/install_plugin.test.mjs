// install_plugin called from the page of the real program: the download from
// the release storage, the unpack beside the show file, the exchange with the
// Brevindel server and the show file's replacement, all on loopback fixtures.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invokeInPage, programFixture, waitFor } from "./harness.mjs";
import {
  filesBelow,
  headerValues,
  makePluginArchive,
  pluginName,
  requireTestBuild,
  startBrevindel,
  startReleaseStorage,
} from "./fixtures.mjs";

const tls = requireTestBuild();
// A loopback address that nothing else here binds on port 8000.
const brevindelAddress = "127.83.0.8";
// Whatever proxy the machine names, every exchange stays on loopback.
const program = programFixture({
  env: { NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" },
});
const identifier = "com.brevindelworks.qorv.installer.app";
const limit = { timeout: 90000 };

let release;
let brevindel;
const showFolders = [];

before(async () => {
  release = await startReleaseStorage(tls);
  brevindel = await startBrevindel(brevindelAddress);
});

after(async () => {
  await release?.close();
  await brevindel?.close();
  for (const folder of showFolders)
    rmSync(folder, { recursive: true, force: true });
});

const call = (command, args) => invokeInPage(program.session, command, args);

// A show file with a plugins folder beside it, named in the page's settings
// store, which stays unsaved.
async function showInSettings(text) {
  const folder = mkdtempSync(join(tmpdir(), "connector-show-"));
  showFolders.push(folder);
  mkdirSync(join(folder, "plugins"));
  const show = join(folder, "main.qorv");
  writeFileSync(show, text);
  const { ok: rid } = await call("plugin:store|load", {
    path: "settings.json",
    autoSave: false,
  });
  await call("plugin:store|set", {
    rid,
    key: "brevindel",
    value: brevindelAddress,
  });
  await call("plugin:store|set", { rid, key: "qorv", value: show });
  return { show, plugin: join(folder, "plugins", pluginName) };
}

test(
  "installs from the unsaved settings and writes the server's answer over the show file",
  limit,
  async () => {
    const settingsFile = join(
      program.home.env.XDG_DATA_HOME,
      identifier,
      "settings.json",
    );
    const showText = 'Show "Main"\n\tcue 1 → C:\\cues\\one.wav\n';
    const { show, plugin } = await showInSettings(showText);
    const files = {
      "manifest.json": '{"version": "1.0.0"}',
      "lua/plugin.lua": "return {}\n",
    };
    release.archive = makePluginArchive(files);
    const downloads = release.downloads;
    brevindel.requests.length = 0;
    brevindel.answer = { status: 200, body: '{"show": "updated"}' };

    assert.equal(existsSync(settingsFile), false, "the store is not saved");
    assert.deepEqual(await call("install_plugin", {}), { ok: null });

    assert.deepEqual(filesBelow(plugin), files);
    assert.equal(release.downloads, downloads + 1);
    assert.equal(brevindel.requests.length, 1);
    const [request] = brevindel.requests;
    assert.equal(request.method, "POST");
    assert.equal(request.url, "/gamecontrol/qorv/plugin");
    assert.deepEqual(headerValues(request.rawHeaders, "Content-Type"), [
      "application/json",
    ]);
    assert.equal(request.body, JSON.stringify(showText));
    assert.equal(readFileSync(show, "utf8"), '{"show": "updated"}');
    await waitFor(
      () => program.session.stdout().includes(`Reading qorv from ${show}\n`),
      { timeout: 5000, what: "the reading line on standard output" },
    );
    assert.equal(existsSync(settingsFile), false, "still nothing on disk");
  },
);

test(
  "a second install replaces the first plugin whole and sends the first answer",
  limit,
  async () => {
    const { show, plugin } = await showInSettings("first show");
    release.archive = makePluginArchive({
      "manifest.json": '{"version": "1.0.0"}',
      "lua/old.lua": "-- dropped in the next version\n",
    });
    brevindel.requests.length = 0;
    brevindel.answer = { status: 200, body: "answer one" };
    assert.deepEqual(await call("install_plugin", {}), { ok: null });

    const second = {
      "manifest.json": '{"version": "2.0.0"}',
      "lua/new.lua": "return 2\n",
    };
    release.archive = makePluginArchive(second);
    brevindel.answer = { status: 200, body: "answer two" };
    assert.deepEqual(await call("install_plugin", {}), { ok: null });

    assert.deepEqual(filesBelow(plugin), second);
    assert.deepEqual(
      brevindel.requests.map((request) => request.body),
      [JSON.stringify("first show"), JSON.stringify("answer one")],
    );
    assert.equal(readFileSync(show, "utf8"), "answer two");
  },
);

test(
  "a 500 answer leaves the show file alone while the new plugin stays",
  limit,
  async () => {
    const { show, plugin } = await showInSettings("the operator's show");
    mkdirSync(plugin);
    writeFileSync(join(plugin, "stale.lua"), "-- the plugin before\n");
    const files = { "manifest.json": '{"version": "3.0.0"}' };
    release.archive = makePluginArchive(files);
    brevindel.requests.length = 0;
    brevindel.answer = { status: 500, body: "server failure" };

    assert.deepEqual(await call("install_plugin", {}), {
      err: "Error updating plugin",
    });
    assert.equal(brevindel.requests.length, 1);
    assert.deepEqual(filesBelow(plugin), files);
    assert.equal(readFileSync(show, "utf8"), "the operator's show");
  },
);
