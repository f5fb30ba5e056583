// One program per user: a second start with the same folders brings the
// running program's window forward and ends with 0; programs with folders of
// their own run side by side.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  startDisplay,
  freshHome,
  findWindows,
  run,
  sleep,
  startProgramPlain,
  waitFor,
} from "./harness.mjs";

const title = "Brevindel QORV Connector";
let screen;
let home;
let first;
let mainWindow;

const x = (args) => run(args[0], args.slice(1), screen.env);
const mapState = async (id) =>
  (await x(["xwininfo", "-id", id])).match(/Map State: (\w+)/)[1];
const isActive = async (id) =>
  Number((await x(["xdotool", "getactivewindow"]).catch(() => "")).trim()) ===
  Number(id);

async function windowOf(program) {
  const before = new Set(await findWindows(screen, title));
  return async () => {
    const [id] = await waitFor(
      async () => {
        const fresh = (await findWindows(screen, title)).filter(
          (id) => !before.has(id),
        );
        return fresh.length && (await mapState(fresh[0])) === "IsViewable"
          ? fresh
          : undefined;
      },
      { timeout: 30000, what: `the window of ${program}` },
    );
    return id;
  };
}

function ended(program, timeout = 15000) {
  return Promise.race([
    program.exited,
    sleep(timeout).then(() => ({ code: "still running" })),
  ]);
}

before(async () => {
  screen = await startDisplay({ windowManager: true });
  home = freshHome();
  const shown = await windowOf("the first program");
  first = startProgramPlain(screen, { env: home.env });
  mainWindow = await shown();
});

after(async () => {
  await first?.stop();
  await screen?.stop();
  home?.remove();
});

test("a second start shows the hidden window of the first and ends with 0", async () => {
  // Closing only hides the window.
  await x(["xdotool", "windowactivate", "--sync", mainWindow]);
  await x(["xdotool", "key", "alt+F4"]);
  await waitFor(async () => (await mapState(mainWindow)) === "IsUnMapped", {
    what: "the window to be hidden",
  });

  // What another process of the user does to the data folder's files does
  // not cut the first program off.
  const socketFile = join(
    home.env.XDG_DATA_HOME,
    "com.brevindelworks.qorv.installer.app",
    "instance.sock",
  );
  rmSync(socketFile, { force: true });
  writeFileSync(socketFile, "not a socket");

  const second = startProgramPlain(screen, { env: home.env });
  const { code } = await ended(second);
  assert.equal(code, 0, `second start: ${second.stderr()}`);
  await waitFor(
    async () =>
      (await mapState(mainWindow)) === "IsViewable" &&
      (await isActive(mainWindow)),
    { timeout: 10000, what: "the first window shown with the focus" },
  );
  assert.deepEqual(await findWindows(screen, title), [mainWindow]);
  assert.equal(first.child.exitCode, null, "the first program ended");
});

test("a program with folders of its own runs beside the first", async () => {
  const otherHome = freshHome();
  const shown = await windowOf("the other program");
  const other = startProgramPlain(screen, { env: otherHome.env });
  try {
    const otherWindow = await shown();
    assert.notEqual(otherWindow, mainWindow);
    assert.equal(other.child.exitCode, null, other.stderr());
    assert.equal(first.child.exitCode, null, "the first program ended");
  } finally {
    await other.stop();
    otherHome.remove();
  }
});
