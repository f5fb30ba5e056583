// Self-update of the real program against a loopback release storage of its
// own: the offer at start, the download with its progress in the log, a
// package that another key signed leaving everything as it was, and a good
// one taking the place of the program (a copy in a temporary folder), the
// new version starting and the old one ending with exit code 0.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  buildDir,
  freshHome,
  programPath,
  startDisplay,
  sleep,
  startSession,
  waitFor,
} from "./harness.mjs";
import {
  anotherKey,
  minisignSignature,
  requireTestBuild,
  startPrivateReleaseStorage,
} from "./fixtures.mjs";
import { startNotificationBus } from "./notification-bus.mjs";
import { pageView } from "./page-view.mjs";

const limit = { timeout: 120000 };
const updateLines = [
  "A new update is available",
  "Downloading update...",
  "Download finished. Installing...",
  "Update installed successfully, relaunching...",
];
const manifestPath = "/brevindel-releases/qorv/installer/latest.json";
const packagePath =
  "/brevindel-releases/qorv/installer/brevindel-connector-0.2.0";
// An executable like the program that records that it was started.
const newVersion = readFileSync(join(buildDir, "tests", "update_probe"));

const tls = requireTestBuild();
let screen;
let storage;
let bus;

before(async () => {
  screen = await startDisplay();
  storage = await startPrivateReleaseStorage(tls);
  bus = await startNotificationBus();
});
after(async () => {
  await bus?.stop();
  await storage?.close();
  await screen?.stop();
});

// Offers 0.2.0 with the new version signed by key (the build's by default).
function offer(options) {
  storage.files.set(manifestPath, {
    body: JSON.stringify({
      version: "v0.2.0",
      notes: "Faster checks",
      pub_date: "2026-01-31T10:00:00Z",
      platforms: {
        "linux-x86_64": {
          url: `https://127.0.0.1:9443${packagePath}`,
          signature: minisignSignature(newVersion, options),
        },
      },
    }),
  });
  storage.files.set(packagePath, { body: newVersion });
}

// The program copied into a folder of its own and started from there, with
// the offer on the page; the caller stops it.
let offers = 0;
async function startCopy(t) {
  offers += 1;
  const folder = mkdtempSync(join(tmpdir(), "connector-update-"));
  const program = join(folder, "brevindel-connector");
  copyFileSync(programPath, program);
  chmodSync(program, 0o755);
  // What an install killed half-way leaves where the file system cannot make
  // a file without a name: the start clears it.
  writeFileSync(
    join(folder, ".brevindel-connector.writing-Ab3dE9"),
    Buffer.alloc(64 * 1024, 0x7f),
  );
  const home = freshHome();
  const probe = join(home.home, "new-version-started.txt");
  const session = await startSession(screen, {
    env: {
      ...home.env,
      ...storage.env,
      ...bus.env,
      CONNECTOR_PROGRAM: program,
      CONNECTOR_UPDATE_PROBE: probe,
    },
  });
  t.after(async () => {
    await session.stop();
    home.remove();
    rmSync(folder, { recursive: true, force: true });
  });
  const page = pageView(session);
  // The show check at start reports beside it, without settings.
  page.updateLines = async () =>
    (await page.logLines()).filter((line) => updateLines.includes(line));
  await waitFor(
    async () =>
      (await page.toasts()).some(
        (toast) => toast.text === "A new update is available.",
      ),
    { what: "the update toast" },
  );
  assert.deepEqual(
    (await page.toasts()).filter((toast) => toast.action === "Update"),
    [{ text: "A new update is available.", action: "Update" }],
  );
  assert.deepEqual(await page.updateLines(), ["A new update is available"]);
  // The show check without settings raises one of its own beside it.
  const updateNotifications = () =>
    bus
      .notifications()
      .filter(
        (n) => n.body === "A new update is available. Please update now.",
      );
  await waitFor(() => updateNotifications().length === offers, {
    what: "the update notification",
  });
  assert.equal(updateNotifications().at(-1).summary, "Brevindel Connector");
  return { folder, program, probe, session, page };
}

test(
  "a package that another key signed is never installed",
  limit,
  async (t) => {
    offer({ key: anotherKey() });
    const { folder, program, probe, session, page } = await startCopy(t);
    await page.click("Update");
    await waitFor(async () => (await page.updateLines()).length === 3, {
      what: "the download",
    });
    await sleep(1000);
    assert.deepEqual(await page.updateLines(), updateLines.slice(0, 3));
    assert.equal(session.exitCode(), undefined, "the program keeps running");
    assert.equal(
      await session.execute("return document.title"),
      "Brevindel QORV Installer",
    );
    assert.deepEqual(readFileSync(program), readFileSync(programPath));
    assert.deepEqual(readdirSync(folder), ["brevindel-connector"]);
    assert.equal(existsSync(probe), false);
    const downloads = storage.requests.filter((r) => r.url === packagePath);
    assert.equal(downloads.length, 1);
    assert.equal(downloads[0].headers.accept, "application/octet-stream");
  },
);

test(
  "a signed package replaces the program, which starts anew",
  limit,
  async (t) => {
    offer();
    const { folder, program, probe, session, page } = await startCopy(t);
    const ownArguments = readFileSync(`/proc/${session.pid()}/cmdline`, "utf8")
      .split("\0")
      .slice(1, -1);
    const mode = statSync(program).mode;
    await page.click("Update");
    await waitFor(() => session.exitCode() !== undefined, {
      what: "the old version to end",
    });
    assert.equal(session.exitCode(), 0);
    await waitFor(() => existsSync(probe), {
      what: "the new version to start",
    });
    assert.deepEqual(readFileSync(probe, "utf8").split("\n").slice(0, -1), [
      "started",
      ...ownArguments,
    ]);
    assert.deepEqual(readFileSync(program), newVersion);
    assert.equal(statSync(program).mode, mode);
    assert.deepEqual(readdirSync(folder), ["brevindel-connector"]);
  },
);
