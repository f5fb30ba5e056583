// One program per user: a second start with the same folders brings the
// running program's window forward and ends with 0; programs with folders of
// their own run side by side.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  buildDir,
  startDisplay,
  freshHome,
  findWindows,
  run,
  sleep,
  startProgramPlain,
  waitFor,
} from "./harness.mjs";

const title = "Brevindel QORV Connector";
const dataFolder = (home) =>
  join(home.env.XDG_DATA_HOME, "com.brevindelworks.qorv.installer.app");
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
  const socketFile = join(dataFolder(home), "instance.sock");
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

// The abstract names of the sockets there are now, as any user reads them.
const socketNames = () =>
  new Set(
    readFileSync("/proc/net/unix", "latin1")
      .split("\n")
      .map((line) => line.trim().split(/\s+/)[7])
      .filter((path) => path?.startsWith("@shell-instance/"))
      .map((path) => path.slice(1)),
  );

test("socket names another user took from the first program neither keep it from starting again nor are spoken to", async (t) => {
  if (process.getuid() !== 0)
    return t.skip("needs root to act as another user");
  const names = socketNames();
  assert.notEqual(names.size, 0, "the first program listens on no name");
  await first.stop();
  const squatter = spawn(
    "setpriv",
    [
      "--reuid=65534",
      "--regid=65534",
      "--clear-groups",
      join(buildDir, "tests", "abstract_listener"),
      ...names,
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  let said = "";
  squatter.stdout.on("data", (chunk) => (said += chunk));
  try {
    await waitFor(async () => /^took \d+\n/.test(said), {
      what: "the other user's listeners",
    });
    assert.notEqual(said, "took 0\n", "the other user took no name");
    const shown = await windowOf("the program started again");
    first = startProgramPlain(screen, { env: home.env });
    mainWindow = await Promise.race([shown(), first.exited.then(() => null)]);
    assert.ok(mainWindow, `the program ended: ${first.stderr()}`);

    const second = startProgramPlain(screen, { env: home.env });
    const { code } = await ended(second);
    assert.equal(code, 0, `second start: ${second.stderr()}`);
    assert.deepEqual(await findWindows(screen, title), [mainWindow]);
    assert.match(said, /^took \d+\n$/, "a start spoke to the other user");
  } finally {
    squatter.kill("SIGKILL");
  }
});
