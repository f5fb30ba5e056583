// The show file checked and synced against a loopback Brevindel server from
// the real program: the checks at start and on each save of the show file,
// the operator's Check and Sync, the backups they leave and the backups
// panel, with the show file's bytes and the backups folder read on disk.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  mkdirSync,
  readFileSync,
  readdirSync,
  renameSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import {
  buildDir,
  findWindows,
  freshHome,
  screenshot,
  sleep,
  startDisplay,
  startSession,
  waitFor,
} from "./harness.mjs";
import { headerValues, startBrevindel } from "./fixtures.mjs";

// A loopback address that nothing else here binds on port 8000.
const brevindelAddress = "127.83.0.10";
const identifier = "com.brevindelworks.qorv.installer.app";
const limit = { timeout: 120000 };

const inSync = { status: 200, body: '{"status": "ok"}' };
const outOfSync = { status: 409, body: '{"detail": "Show differs: cue 4"}' };
const showText = '{"name": "Main", "cues": [1, 2, 3]}\n';

let screen;
let home;
let session;
let brevindel;
let show;
let showFolder;
let backupsFolder;

before(async () => {
  brevindel = await startBrevindel(brevindelAddress);
  brevindel.answers["/gamecontrol/qorv/check"] = inSync;
  screen = await startDisplay();
  home = freshHome();
  // The show file lies in the program's own data folder, which the page may
  // watch without a pick in the file dialog.
  const dataFolder = join(home.env.XDG_DATA_HOME, identifier);
  showFolder = join(dataFolder, "shows");
  backupsFolder = join(dataFolder, "backups");
  mkdirSync(showFolder, { recursive: true });
  show = join(showFolder, "Main.Show.qorv");
  writeFileSync(show, showText);
  writeFileSync(
    join(dataFolder, "settings.json"),
    JSON.stringify({ brevindel: brevindelAddress, qorv: show }, null, 2),
  );
  session = await startSession(screen, {
    env: { ...home.env, NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" },
  });
});

after(async () => {
  await session?.stop();
  await screen?.stop();
  await brevindel?.close();
  home?.remove();
});

// --- the page as the operator sees it ------------------------------------

function logLines() {
  return session.execute(`
    const panel = document.querySelector('[aria-labelledby="logs-heading"]');
    return [...panel.querySelectorAll(".grid")].map(
      (row) => row.children[1].textContent);`);
}

function toasts() {
  return session.execute(`
    return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => ({
      text: t.querySelector("[data-title]")?.textContent,
      action: t.querySelector("[data-button]")?.textContent ?? null,
    }));`);
}

// Clicks the button named `name`; within the open dialog when there is one.
function click(name, index = 0) {
  return session.execute(
    `const scope = document.querySelector('[role="dialog"]') ?? document;
     const buttons = [...scope.querySelectorAll("button")].filter(
       (b) => b.textContent.trim() === arguments[0]);
     if (!buttons[arguments[1]]) throw new Error("no button " + arguments[0]);
     buttons[arguments[1]].click();`,
    [name, index],
  );
}

async function clearPage() {
  await click("Clear");
  await session.execute(`
    for (const t of document.querySelectorAll("[data-sonner-toast]")) t.remove();`);
  brevindel.requests.length = 0;
}

// The log lines from the first that equals `first` on, once they have become
// exactly `expected` and stayed so for a moment.
async function logSettlesTo(expected, what) {
  let last;
  await waitFor(
    async () => {
      last = await logLines();
      return JSON.stringify(last) === JSON.stringify(expected);
    },
    { timeout: 20000, what: `${what}: ${JSON.stringify(last)}` },
  );
  await sleep(500);
  assert.deepEqual(await logLines(), expected, what);
}

const checks = () =>
  brevindel.requests.filter((r) => r.url === "/gamecontrol/qorv/check");
const backups = () => readdirSync(backupsFolder).sort();
const backupName = /^Main\.Show-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-\d+)?\.qorv$/;

// --- tests ---------------------------------------------------------------

test("checks the show file at start, sending its text", limit, async () => {
  await waitFor(async () => (await logLines()).length >= 2, {
    what: "the check at start",
  });
  assert.deepEqual((await logLines()).slice(0, 2), [
    "Checking with Brevindel...",
    "Show is in sync with Brevindel",
  ]);
  const [request] = checks();
  assert.equal(request.method, "POST");
  assert.equal(request.body, showText);
  assert.deepEqual(headerValues(request.rawHeaders, "Content-Type"), [
    "text/plain;charset=UTF-8",
  ]);
  assert.deepEqual(await toasts(), [], "a background success shows nothing");
});

test("Check reports each outcome as the operator expects", limit, async () => {
  const cases = [
    {
      answer: inSync,
      log: ["Show is in sync with Brevindel"],
      toast: { text: "Show is in sync with Brevindel", action: null },
    },
    {
      answer: outOfSync,
      log: ["Show differs: cue 4"],
      toast: { text: "Show is out of sync with Brevindel.", action: "Sync Now" },
    },
    {
      answer: {
        status: 400,
        body: '{"detail": "Plugin Error: plugin 1.0 is too old"}',
      },
      log: ["Plugin Error: plugin 1.0 is too old"],
      toast: {
        text: "Plugin is out of date. Please update now.",
        action: "Update Plugin",
      },
    },
    { answer: "drop", log: ["Unable to connect to Brevindel"], toast: null },
    {
      answer: { status: 200, body: "not json" },
      log: ["Unable to connect to Brevindel"],
      toast: null,
    },
  ];
  for (const { answer, log, toast } of cases) {
    await clearPage();
    brevindel.answers["/gamecontrol/qorv/check"] = answer;
    await click("Check");
    await logSettlesTo(
      ["Checking with Brevindel...", ...log],
      `Check answered ${JSON.stringify(answer)}`,
    );
    assert.deepEqual(await toasts(), toast ? [toast] : []);
  }
  brevindel.answers["/gamecontrol/qorv/check"] = inSync;
});

test("a server that never answers is given up after a bounded wait", limit, async () => {
  await clearPage();
  brevindel.answers["/gamecontrol/qorv/check"] = "silent";
  const started = Date.now();
  await click("Check");
  await waitFor(async () => (await logLines()).length === 2, {
    timeout: 60000,
    what: "the check to give up",
  });
  const waited = Date.now() - started;
  assert.deepEqual(await logLines(), [
    "Checking with Brevindel...",
    "Unable to connect to Brevindel",
  ]);
  assert.ok(waited >= 25000 && waited < 45000, `gave up after ${waited} ms`);
  brevindel.answers["/gamecontrol/qorv/check"] = inSync;
});

test("Sync backs up, then writes the server's show; the save sets off checks that end", limit, async () => {
  await clearPage();
  const before = backups();
  const original = readFileSync(show, "utf8");
  brevindel.answers["/gamecontrol/qorv/sync"] = {
    status: 200,
    body: '{"data": {"name": "Main", "cues": [1.0, 2, 3, 4], "empty": {}}}',
  };
  await click("Sync");
  await click("Confirm");
  await waitFor(
    async () => (await logLines()).includes("Show is in sync with Brevindel"),
    { what: "the sync" },
  );
  assert.equal(
    readFileSync(show, "utf8"),
    '{\n  "name": "Main",\n  "cues": [\n    1,\n    2,\n    3,\n    4\n  ],\n  "empty": {}\n}',
  );
  const added = backups().filter((name) => !before.includes(name));
  assert.equal(added.length, 1);
  assert.match(added[0], backupName);
  assert.equal(readFileSync(join(backupsFolder, added[0]), "utf8"), original);
  const sync = brevindel.requests.find((r) => r.url === "/gamecontrol/qorv/sync");
  assert.equal(sync.body, original);

  // The program's own write is a save like any other: the watch answers it
  // with background checks, which only check, so the chain ends.
  await waitFor(async () => checks().length >= 1, { what: "a check after the sync" });
  await sleep(3000);
  const settled = checks().length;
  await sleep(3000);
  assert.equal(checks().length, settled, "checks keep coming");
  const lines = await logLines();
  assert.deepEqual(lines.slice(0, 2), [
    "Syncing with Brevindel...",
    "Show is in sync with Brevindel",
  ]);
  assert.deepEqual(
    lines.slice(2),
    Array(settled).fill(["Checking with Brevindel...", "Show is in sync with Brevindel"]).flat(),
  );
});

test("a sync answered without data leaves the show file as it was", limit, async () => {
  await clearPage();
  const before = backups();
  const original = readFileSync(show, "utf8");
  brevindel.answers["/gamecontrol/qorv/sync"] = { status: 200, body: '{"status": "ok"}' };
  await click("Sync");
  await click("Confirm");
  await logSettlesTo(
    ["Syncing with Brevindel...", "ERROR: Unable to write to qorv file."],
    "the sync without data",
  );
  assert.equal(readFileSync(show, "utf8"), original);
  assert.equal(backups().length, before.length + 1);
  assert.deepEqual(await toasts(), []);
});

test("two syncs at once each keep their backup, and the show is one whole answer", limit, async () => {
  await clearPage();
  const before = backups();
  const answers = ['{"data": {"from": "first"}}', '{"data": {"from": "second"}}'];
  let served = 0;
  brevindel.answers["/gamecontrol/qorv/sync"] = {
    status: 200,
    get body() {
      return answers[served++ % 2];
    },
  };
  await click("Sync");
  await click("Confirm");
  await click("Sync");
  await click("Confirm");
  await waitFor(
    async () =>
      (await logLines()).filter((l) => l === "Show is in sync with Brevindel").length >= 2,
    { what: "both syncs" },
  );
  assert.equal(backups().length, before.length + 2);
  assert.ok(
    ['{\n  "from": "first"\n}', '{\n  "from": "second"\n}'].includes(
      readFileSync(show, "utf8"),
    ),
  );
});

test("the watch checks on a save in place and on a save by rename, not for another file", limit, async () => {
  await clearPage();
  await sleep(2000);
  brevindel.requests.length = 0;
  writeFileSync(join(showFolder, "notes.txt"), "not the show");
  await sleep(2000);
  assert.equal(checks().length, 0, "another file in the folder set off a check");

  writeFileSync(show, '{"saved": "in place"}');
  await waitFor(() => checks().some((r) => r.body === '{"saved": "in place"}'), {
    what: "a check after a save in place",
  });
  await sleep(2000);

  const temporary = join(showFolder, ".Main.Show.qorv.tmp");
  writeFileSync(temporary, '{"saved": "by rename"}');
  renameSync(temporary, show);
  await waitFor(() => checks().some((r) => r.body === '{"saved": "by rename"}'), {
    what: "a check after a save by rename",
  });
});

test("the backups panel restores and deletes", limit, async () => {
  await clearPage();
  writeFileSync(show, "current show");
  const oldName = "Main.Show-2020-01-02-03-04-05.qorv";
  writeFileSync(join(backupsFolder, oldName), "older show");
  await click("Refresh");
  await waitFor(
    async () =>
      session.execute(`return document.body.textContent.includes(arguments[0])`, [oldName]),
    { what: "the backup in the list" },
  );
  const [window] = await findWindows(screen, "Brevindel QORV Connector");
  mkdirSync(join(buildDir, "screenshots"), { recursive: true });
  await session.execute(`
    document.querySelector('[aria-labelledby="backups-heading"]').scrollIntoView();`);
  await screenshot(screen, window, join(buildDir, "screenshots", "backups-panel.png"));

  const rowIndex = async (name) =>
    session.execute(
      `const rows = [...document.querySelectorAll('[aria-labelledby="backups-heading"] li')];
       return rows.findIndex((row) => row.textContent.startsWith(arguments[0]));`,
      [name],
    );
  const before = backups();
  await click("Restore", await rowIndex(oldName));
  await screenshot(screen, window, join(buildDir, "screenshots", "backups-restore-dialog.png"));
  await click("Confirm");
  await waitFor(async () => (await logLines()).includes(`Backup ${oldName} restored successfully`), {
    what: "the restore",
  });
  assert.equal(readFileSync(show, "utf8"), "older show");
  const safety = backups().filter((name) => !before.includes(name));
  assert.equal(safety.length, 1);
  assert.equal(readFileSync(join(backupsFolder, safety[0]), "utf8"), "current show");
  assert.ok(backups().includes(oldName), "the restored backup stays");

  await click("Delete", await rowIndex(oldName));
  await click("Confirm");
  await waitFor(async () => (await logLines()).includes(`Backup ${oldName} deleted successfully`), {
    what: "the delete",
  });
  assert.equal(backups().includes(oldName), false);
  await waitFor(async () => (await rowIndex(oldName)) === -1, { what: "the row to go" });
  await screenshot(screen, window, join(buildDir, "screenshots", "backups-after-delete.png"));
});
