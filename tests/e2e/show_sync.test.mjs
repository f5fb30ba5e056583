// The show file checked and synced against a loopback Brevindel server from
// the real program: the check at start, the operator's Check and Sync, the
// backups they leave and the backups panel, with the show file's bytes and
// the backups folder read on disk.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  buildDir,
  findWindows,
  screenshot,
  sleep,
  waitFor,
} from "./harness.mjs";
import { headerValues } from "./fixtures.mjs";
import { inSync, showFixture } from "./show-fixture.mjs";

const showText = '{"name": "Main", "cues": [1, 2, 3]}\n';
// A loopback address that nothing else here binds on port 8000.
const page = showFixture({
  brevindelAddress: "127.83.0.10",
  showText,
  watched: false,
});
const limit = { timeout: 120000 };

const CHECK = "/gamecontrol/qorv/check";
const SYNC = "/gamecontrol/qorv/sync";
const backupName = /^Main\.Show-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-\d+)?\.qorv$/;

// Clicks Sync and confirms; answers the backups that the sync added.
async function confirmedSync(expectedLog, what) {
  const before = page.backups();
  await page.click("Sync");
  await page.click("Confirm");
  await page.logSettlesTo(expectedLog, what);
  return page.backups().filter((name) => !before.includes(name));
}

test("checks the show file at start, sending its text", limit, async () => {
  await waitFor(async () => (await page.logLines()).length >= 2, {
    what: "the check at start",
  });
  assert.deepEqual(await page.logLines(), [
    "Checking with Brevindel...",
    "Show is in sync with Brevindel",
  ]);
  const [request] = page.requestsTo(CHECK);
  assert.equal(request.method, "POST");
  assert.equal(request.body, showText);
  assert.deepEqual(headerValues(request.rawHeaders, "Content-Type"), [
    "text/plain;charset=UTF-8",
  ]);
  assert.deepEqual(
    await page.toasts(),
    [],
    "a background success shows nothing",
  );
});

test("Check reports each outcome as the table says", limit, async () => {
  const cases = [
    {
      answer: inSync,
      log: ["Show is in sync with Brevindel"],
      toast: { text: "Show is in sync with Brevindel", action: null },
    },
    {
      answer: { status: 409, body: '{"detail": "Show differs: cue 4"}' },
      log: ["Show differs: cue 4"],
      toast: {
        text: "Show is out of sync with Brevindel.",
        action: "Sync Now",
      },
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
    { answer: { status: 500, body: "{}" }, log: [], toast: null },
  ];
  for (const { answer, log, toast } of cases) {
    await page.clearPage();
    page.brevindel.answers[CHECK] = answer;
    await page.click("Check");
    await page.logSettlesTo(
      ["Checking with Brevindel...", ...log],
      `Check answered ${JSON.stringify(answer)}`,
    );
    if (log.length === 0) await waitFor(() => page.requestsTo(CHECK).length);
    assert.deepEqual(await page.toasts(), toast ? [toast] : []);
  }
  page.brevindel.answers[CHECK] = inSync;
});

test("Check pressed twice reports twice", limit, async () => {
  await page.clearPage();
  await page.click("Check");
  await page.click("Check");
  await waitFor(async () => (await page.logLines()).length === 4, {
    what: "two reports",
  });
  assert.deepEqual((await page.logLines()).sort(), [
    "Checking with Brevindel...",
    "Checking with Brevindel...",
    "Show is in sync with Brevindel",
    "Show is in sync with Brevindel",
  ]);
  assert.equal(page.requestsTo(CHECK).length, 2);
});

test(
  "a server that never answers is given up after a bounded wait",
  limit,
  async () => {
    await page.clearPage();
    page.brevindel.answers[CHECK] = "silent";
    const started = Date.now();
    await page.click("Check");
    await waitFor(async () => (await page.logLines()).length === 2, {
      timeout: 60000,
      what: "the check to give up",
    });
    const waited = Date.now() - started;
    assert.deepEqual(await page.logLines(), [
      "Checking with Brevindel...",
      "Unable to connect to Brevindel",
    ]);
    assert.ok(waited >= 25000 && waited < 45000, `gave up after ${waited} ms`);
    page.brevindel.answers[CHECK] = inSync;
  },
);

test(
  "Sync backs up, then writes the server's show with two-space indentation",
  limit,
  async () => {
    await page.clearPage();
    const original = readFileSync(page.show, "utf8");
    page.brevindel.answers[SYNC] = {
      status: 200,
      body: '{"data": {"name": "Main", "cues": [1.0, 2, 3, 4], "empty": {}}}',
    };
    const added = await confirmedSync(
      ["Syncing with Brevindel...", "Show is in sync with Brevindel"],
      "the sync",
    );
    assert.equal(
      readFileSync(page.show, "utf8"),
      '{\n  "name": "Main",\n  "cues": [\n    1,\n    2,\n    3,\n    4\n  ],\n  "empty": {}\n}',
    );
    assert.equal(added.length, 1);
    assert.match(added[0], backupName);
    assert.equal(
      readFileSync(join(page.backupsFolder, added[0]), "utf8"),
      original,
    );
    assert.equal(page.requestsTo(SYNC)[0].body, original);
    assert.deepEqual(await page.toasts(), [
      { text: "Show is in sync with Brevindel", action: null },
    ]);
  },
);

test(
  "a failed sync leaves the show file as it was, and its backup",
  limit,
  async () => {
    const cases = [
      {
        answer: { status: 200, body: '{"status": "ok"}' },
        log: "ERROR: Unable to write to qorv file.",
        toast: null,
      },
      {
        answer: "drop",
        log: "ERROR: Unable to connect to Brevindel.",
        toast: null,
      },
      {
        answer: { status: 409, body: '{"detail": "Show locked"}' },
        log: "Show locked",
        toast: null,
      },
      {
        answer: { status: 400, body: '{"detail": "Plugin Error: missing"}' },
        log: "Plugin Error: missing",
        toast: {
          text: "Plugin is out of date or not installed. Please install now.",
          action: "Install Plugin",
        },
      },
    ];
    for (const { answer, log, toast } of cases) {
      await page.clearPage();
      const original = readFileSync(page.show, "utf8");
      page.brevindel.answers[SYNC] = answer;
      const added = await confirmedSync(
        ["Syncing with Brevindel...", log],
        `Sync answered ${JSON.stringify(answer)}`,
      );
      assert.equal(readFileSync(page.show, "utf8"), original);
      assert.equal(added.length, 1);
      assert.equal(
        readFileSync(join(page.backupsFolder, added[0]), "utf8"),
        original,
      );
      assert.deepEqual(await page.toasts(), toast ? [toast] : []);
    }
  },
);

test(
  "two syncs at once each keep their backup, and the show is one whole answer",
  limit,
  async () => {
    await page.clearPage();
    const before = page.backups();
    const answers = [
      '{"data": {"from": "first"}}',
      '{"data": {"from": "second"}}',
    ];
    let served = 0;
    page.brevindel.answers[SYNC] = {
      status: 200,
      get body() {
        return answers[served++ % 2];
      },
    };
    await page.click("Sync");
    await page.click("Confirm");
    await page.click("Sync");
    await page.click("Confirm");
    await waitFor(
      async () =>
        (await page.logLines()).filter(
          (l) => l === "Show is in sync with Brevindel",
        ).length === 2,
      { what: "both syncs" },
    );
    assert.equal(page.backups().length, before.length + 2);
    assert.ok(
      ['{\n  "from": "first"\n}', '{\n  "from": "second"\n}'].includes(
        readFileSync(page.show, "utf8"),
      ),
    );
  },
);

test("the backups panel restores and deletes", limit, async () => {
  await page.clearPage();
  writeFileSync(page.show, "current show");
  const oldName = "Main.Show-2020-01-02-03-04-05.qorv";
  writeFileSync(join(page.backupsFolder, oldName), "older show");
  const rowIndex = (name) =>
    page.session.execute(
      `const rows = [...document.querySelectorAll(
         '[aria-labelledby="backups-heading"] li')];
       return rows.findIndex((row) => row.textContent.startsWith(arguments[0]));`,
      [name],
    );
  await page.click("Refresh");
  await waitFor(async () => (await rowIndex(oldName)) >= 0, {
    what: "the backup in the list",
  });
  const [window] = await findWindows(page.screen, "Brevindel QORV Connector");
  const shots = join(buildDir, "screenshots");
  mkdirSync(shots, { recursive: true });
  await page.session.execute(`
    document.querySelector('[aria-labelledby="backups-heading"]').scrollIntoView();`);
  await sleep(300);
  await screenshot(page.screen, window, join(shots, "backups-panel.png"));

  const before = page.backups();
  await page.click("Restore", await rowIndex(oldName));
  await waitFor(() =>
    page.session.execute(`return !!document.querySelector('[role="dialog"]')`),
  );
  await sleep(500);
  await screenshot(
    page.screen,
    window,
    join(shots, "backups-restore-dialog.png"),
  );
  await page.click("Confirm");
  await page.logSettlesTo(
    [
      `Restoring backup ${oldName}...`,
      `Backup ${oldName} restored successfully`,
    ],
    "the restore",
  );
  assert.equal(readFileSync(page.show, "utf8"), "older show");
  const safety = page.backups().filter((name) => !before.includes(name));
  assert.equal(safety.length, 1);
  assert.equal(
    readFileSync(join(page.backupsFolder, safety[0]), "utf8"),
    "current show",
  );
  assert.ok(page.backups().includes(oldName), "the restored backup stays");
  await waitFor(async () => (await rowIndex(safety[0])) >= 0, {
    what: "the safety backup in the list",
  });

  await page.clearPage();
  await page.click("Delete", await rowIndex(oldName));
  await page.click("Confirm");
  await page.logSettlesTo(
    [`Deleting backup ${oldName}...`, `Backup ${oldName} deleted successfully`],
    "the delete",
  );
  assert.equal(page.backups().includes(oldName), false);
  await waitFor(async () => (await rowIndex(oldName)) === -1, {
    what: "the row to go",
  });
  assert.deepEqual(await page.toasts(), [
    { text: "Backup deleted successfully", action: null },
  ]);
  await sleep(300);
  await screenshot(
    page.screen,
    window,
    join(shots, "backups-after-delete.png"),
  );
});
