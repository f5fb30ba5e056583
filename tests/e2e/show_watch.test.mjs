// The watch of the show file in the real program: another program's saves,
// in place and by rename, set off background checks against a loopback
// Brevindel server; another file in the folder does not; the program's own
// sync sets off checks that end.
import { test } from "node:test";
import assert from "node:assert/strict";
import { renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { sleep, waitFor } from "./harness.mjs";
import { inSync, showFixture } from "./show-fixture.mjs";

// A loopback address that nothing else here binds on port 8000.
const page = showFixture({
  brevindelAddress: "127.83.0.11",
  showText: "{}",
  watched: true,
});
const limit = { timeout: 120000 };

const CHECK = "/gamecontrol/qorv/check";
const checked = (text) => page.requestsTo(CHECK).some((r) => r.body === text);

// Every background check started so far has written its outcome (and the
// log has stayed still for a moment), so none of them can report into the
// next case's log.
async function checksReported() {
  let before = -1;
  await waitFor(
    async () => {
      const lines = await page.logLines();
      const started = lines.filter((l) => l === "Checking with Brevindel...");
      const still = lines.length === before;
      before = lines.length;
      if (lines.length - started.length < started.length || !still) {
        await sleep(1000);
        return false;
      }
      return true;
    },
    { what: "the running checks to report" },
  );
}

// The watch starts a second after the page; the check at start ends first.
test(
  "the check at start reports; the watch is then running",
  limit,
  async () => {
    await waitFor(async () => (await page.logLines()).length >= 2, {
      what: "the check at start",
    });
    await sleep(2000);
  },
);

test("another file in the show's folder sets off nothing", limit, async () => {
  await page.clearPage();
  writeFileSync(join(page.showFolder, "notes.txt"), "not the show");
  await sleep(2000);
  assert.equal(page.requestsTo(CHECK).length, 0);
});

test(
  "a save in place sets off a background check of the saved text",
  limit,
  async () => {
    await page.clearPage();
    writeFileSync(page.show, '{"saved": "in place"}');
    await waitFor(() => checked('{"saved": "in place"}'), {
      what: "a check after the save",
    });
  },
);

test(
  "a save by rename over the show file sets off a background check",
  limit,
  async () => {
    await page.clearPage();
    const temporary = join(page.showFolder, ".Main.Show.qorv.tmp");
    writeFileSync(temporary, '{"saved": "by rename"}');
    renameSync(temporary, page.show);
    await waitFor(() => checked('{"saved": "by rename"}'), {
      what: "a check after the rename",
    });
  },
);

test(
  "background findings raise a toast and then a desktop notification",
  limit,
  async (t) => {
    const cases = [
      {
        answer: { status: 409, body: '{"detail": "Show differs: cue 9"}' },
        log: "Show differs: cue 9",
        toast: {
          text: "Show is out of sync with Brevindel.",
          action: "Sync Now",
        },
        body: "Show is out of sync with Brevindel. Please sync now.",
      },
      {
        answer: { status: 400, body: '{"detail": "Plugin Error: too old"}' },
        log: "Plugin Error: too old",
        toast: {
          text: "Plugin is out of date. Please update now.",
          action: "Update Plugin",
        },
        body: "A new plugin update is available. Please update now.",
      },
    ];
    for (const [n, { answer, log, toast, body }] of cases.entries()) {
      await checksReported();
      await page.clearPage();
      const notified = page.notifications().length;
      page.brevindel.answers[CHECK] = answer;
      t.after(() => (page.brevindel.answers[CHECK] = inSync));
      writeFileSync(page.show, `{"finding": ${n}}`);
      await waitFor(() => page.notifications().length > notified, {
        what: `a notification for ${log}`,
      });
      await sleep(1000);
      // One save may arrive as several events, each its own check.
      const lines = await page.logLines();
      const checks = lines.filter((l) => l === "Checking with Brevindel...");
      assert.ok(checks.length >= 1);
      assert.deepEqual(
        lines.sort(),
        [...checks, ...checks.map(() => log)].sort(),
      );
      const toasts = await page.toasts();
      assert.deepEqual(
        toasts,
        checks.map(() => toast),
      );
      await waitFor(
        () => page.notifications().length - notified === checks.length,
        {
          what: "a notification for each toast",
        },
      );
      for (const note of page.notifications().slice(notified)) {
        assert.deepEqual(note, { summary: "Brevindel Connector", body });
      }
    }
  },
);

test(
  "the program's own sync sets off background checks, and they end",
  limit,
  async () => {
    await checksReported();
    await page.clearPage();
    page.brevindel.answers["/gamecontrol/qorv/sync"] = {
      status: 200,
      body: '{"data": {"synced": true}}',
    };
    await page.click("Sync");
    await page.click("Confirm");
    await waitFor(() => checked('{\n  "synced": true\n}'), {
      what: "a check of the synced show",
    });
    await sleep(3000);
    const settled = page.requestsTo(CHECK).length;
    await sleep(3000);
    assert.equal(page.requestsTo(CHECK).length, settled, "checks keep coming");
    // The checks may start before the sync has reported: each line is
    // written when its own step completes.
    const lines = await page.logLines();
    assert.equal(lines[0], "Syncing with Brevindel...");
    assert.deepEqual(
      lines.slice(1).sort(),
      [
        "Show is in sync with Brevindel",
        ...Array(settled).fill([
          "Checking with Brevindel...",
          "Show is in sync with Brevindel",
        ]),
      ]
        .flat()
        .sort(),
    );
  },
);
