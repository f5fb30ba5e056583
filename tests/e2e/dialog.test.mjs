// The show file picked in the desktop's file chooser, as the operator does it
// (the path typed into the chooser's location field), becomes the page's to
// read and watch, and stays so after the program is started again.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  appendFileSync,
  mkdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import {
  findWindows,
  invokeInPage,
  programFixture,
  run,
  sleep,
  startSession,
  waitFor,
  waitForWindow,
} from "./harness.mjs";

const identifier = "com.brevindelworks.qorv.installer.app";
const chooserTitle = "Select QORV project file";
const program = programFixture({
  windowManager: true,
  prepare: (home) => {
    program.show = join(home.home, "shows", "Main.qorv");
    mkdirSync(join(home.home, "shows"), { recursive: true });
    writeFileSync(program.show, '{"show": 1}');
  },
});

const call = (command, args) => invokeInPage(program.session, command, args);
const xdotool = (...args) => run("xdotool", args, program.screen.env);

// Opens the chooser from the page's own button and waits for it to show.
async function openChooser() {
  await program.session.click("//button[normalize-space()='Select QORV File']");
  return waitForWindow(program.screen, chooserTitle, "the file chooser");
}

const chooserOpen = async () =>
  (await findWindows(program.screen, chooserTitle)).length > 0;

// Waits until the window manager has given the chooser the keyboard.
function focus(chooser) {
  return waitFor(
    async () => {
      await xdotool("windowactivate", chooser).catch(() => {});
      return (await xdotool("getactivewindow")).trim() === chooser;
    },
    { what: "the chooser to have the keyboard" },
  );
}

// Types the path into the chooser's location field, as the operator does,
// and confirms it. On a busy machine keys that arrive before the field is
// ready are lost, so the path is typed again while the chooser stays open.
async function typePath(chooser, path) {
  for (let attempt = 1; ; attempt++) {
    await focus(chooser);
    await xdotool("key", "--clearmodifiers", "ctrl+l");
    await sleep(500);
    await xdotool("key", "--clearmodifiers", "ctrl+a");
    await xdotool("type", "--delay", "20", path);
    await sleep(300);
    await xdotool("key", "Return");
    try {
      return await waitFor(async () => !(await chooserOpen()), {
        timeout: 15000,
        what: "the chooser to close",
      });
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

const pageShows = (text) =>
  program.session.execute(
    "return document.body.innerText.includes(arguments[0])",
    [text],
  );

test("a file typed into the chooser is picked and allowed to the page", async () => {
  assert.deepEqual(await call("plugin:fs|exists", { path: program.show }), {
    err: `forbidden path: ${program.show}`,
  });
  await typePath(await openChooser(), program.show);
  await waitFor(() => pageShows(program.show), {
    what: "the picked path beside the button",
  });
  assert.deepEqual(await call("plugin:fs|exists", { path: program.show }), {
    ok: true,
  });
  const persisted = join(
    program.home.env.XDG_DATA_HOME,
    identifier,
    ".persisted-scope",
  );
  await waitFor(() => readFileSync(persisted, "utf8").includes(program.show), {
    what: "the pick to be kept",
  });
});

test("a cancelled chooser leaves the picked file as it was", async () => {
  await focus(await openChooser());
  await xdotool("key", "Escape");
  await waitFor(async () => !(await chooserOpen()), {
    what: "the chooser to close",
  });
  assert.equal(await pageShows(program.show), true);
});

test("after a restart the picked file can be watched", async () => {
  await program.session.stop();
  program.session = await startSession(program.screen, {
    env: program.home.env,
  });
  const watch = await program.session.executeAsync(
    `const [path, done] = arguments;
     const bridge = window.__connectorBridge;
     window.showEvents = [];
     const channel = bridge.transformCallback((m) => window.showEvents.push(m));
     bridge.invoke("plugin:fs|watch", {
       paths: [path],
       options: { recursive: false, delayMs: null },
       onEvent: "__CHANNEL__:" + channel,
     }).then((rid) => done({ rid }), (err) => done({ err }));`,
    [program.show],
  );
  assert.equal(typeof watch.rid, "number", JSON.stringify(watch));
  appendFileSync(program.show, " ");
  await waitFor(
    () =>
      program.session.execute(
        "return window.showEvents.some((m) => m.message?.type?.modify)",
      ),
    { what: "a modify event of the show file" },
  );
});
