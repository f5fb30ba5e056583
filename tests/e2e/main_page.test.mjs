// The page as the operator sees it in the real program: its look at the
// window's size and at full-screen width, the settings form's validation
// and save, and a confirmation that is cancelled. Screenshots are kept in
// the build's screenshots folder to be looked at.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import {
  buildDir,
  findWindows,
  programFixture,
  run,
  screenshot,
  sleep,
  waitFor,
} from "./harness.mjs";

// A window manager makes the close request at the end real: it hides the window.
const program = programFixture({ windowManager: true });
const identifier = "com.brevindelworks.qorv.installer.app";
const shots = join(buildDir, "screenshots");
mkdirSync(shots, { recursive: true });

const address = "//input[@placeholder='Ex. 192.168.0.2']";
const button = (name) => `//button[normalize-space()='${name}']`;
const enter = "\uE007";
const settingsFile = () =>
  join(program.home.env.XDG_DATA_HOME, identifier, "settings.json");
const logText = () =>
  program.session.execute(
    `return document.querySelector('[aria-labelledby="logs-heading"]').innerText`,
  );

async function window() {
  const [id] = await findWindows(program.screen, "Brevindel QORV Connector");
  assert.ok(id, "no program window");
  return id;
}

async function shoot(name) {
  // Let the last frame settle before the X server is read.
  await program.session.executeAsync(
    "requestAnimationFrame(() => requestAnimationFrame(arguments[0]))",
  );
  await screenshot(program.screen, await window(), join(shots, name));
}

// What a finished page must hold at any width: the palette applied, nothing
// wider than the window, and no two controls on top of each other.
function layout() {
  return program.session.execute(`
    const main = document.querySelector("main");
    // Toasts float above the page by design; the layout is what lies under them.
    const boxes = [...document.querySelectorAll("main button, main input")]
      .filter((element) => !element.closest("[data-sonner-toaster]"))
      .map((element) => element.getBoundingClientRect());
    const overlapping = boxes.some((a, i) => boxes.slice(i + 1).some((b) =>
      a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom));
    return {
      mainBackground: getComputedStyle(main).backgroundColor,
      documentBackground: getComputedStyle(document.documentElement).backgroundColor,
      overflow: document.documentElement.scrollWidth > window.innerWidth,
      outside: boxes.some((box) => box.left < 0 || box.right > window.innerWidth),
      overlapping,
      column: document.querySelector("main > div").getBoundingClientRect().width,
      title: document.querySelector("main h1").textContent,
    };`);
}

async function resize(width, height) {
  const id = await window();
  await run(
    "xdotool",
    ["windowsize", id, String(width), String(height)],
    program.screen.env,
  );
  await waitFor(
    async () =>
      (await program.session.execute("return window.innerWidth")) === width,
    { what: `the page to be ${width} wide` },
  );
}

test("the page is laid out in the dark palette at 800 x 600 and full width", async () => {
  await waitFor(() => program.session.find(button("Submit")), {
    what: "the settings form",
  });
  for (const [width, height, column, name] of [
    [800, 600, 768, "main-800x600.png"],
    [1280, 800, 1280, "main-1280x800.png"],
  ]) {
    await resize(width, height);
    const look = await layout();
    assert.equal(look.title, "Brevindel QORV Connector Installer");
    assert.match(look.mainBackground, /0\.141/, "main in the dark background");
    assert.match(look.documentBackground, /0\.141/, "no light edge");
    assert.equal(look.overflow, false, `nothing wider than ${width}`);
    assert.equal(look.outside, false, "every control inside the window");
    assert.equal(look.overlapping, false, "no control on top of another");
    assert.equal(Math.round(look.column), column, "the column's width");
    await shoot(name);
  }
  await resize(800, 600);
});

test("a bad address is refused with its message and the focus on the field", async () => {
  await program.session.type(address, `192.168.000.2${enter}`);
  await waitFor(() => program.session.find("//*[text()='Invalid ip']"), {
    what: "the validation message",
  });
  const focused = await program.session.execute(
    "return document.activeElement.getAttribute('placeholder')",
  );
  assert.equal(focused, "Ex. 192.168.0.2");
  assert.equal(existsSync(settingsFile()), false, "nothing saved");
  await shoot("validation-message.png");
});

test("a good address is saved and logged", async () => {
  const backspaces = "\uE003".repeat("192.168.000.2".length);
  await program.session.type(address, `${backspaces}127.0.0.61${enter}`);
  await waitFor(() => existsSync(settingsFile()), { what: "settings.json" });
  const saved = JSON.parse(readFileSync(settingsFile(), "utf8"));
  assert.deepEqual(saved, { brevindel: "127.0.0.61", qorv: "" });
  await waitFor(
    async () => (await logText()).includes("Settings have been updated"),
    {
      what: "the log line",
    },
  );
  assert.match(
    await logText(),
    /\d{1,2}:\d\d [AP]M\s+Settings have been updated/,
  );
});

test("a cancelled Sync confirmation runs nothing", async () => {
  const dialog = "//*[@role='dialog']";
  await program.session.click(button("Sync"));
  await waitFor(() => program.session.find(dialog), { what: "the dialog" });
  await shoot("sync-dialog.png");
  await program.session.click(button("Cancel"));
  await waitFor(
    async () =>
      (await program.session.execute(
        "return document.querySelector('[role=dialog]')",
      )) === null,
    { what: "the dialog to close" },
  );
  assert.equal(
    await program.session.execute("return document.activeElement.textContent"),
    "Sync",
    "the focus is back on the trigger",
  );
  // Escape closes it too, without running anything.
  await program.session.click(button("Sync"));
  await waitFor(() => program.session.find(dialog), { what: "the dialog" });
  await program.session.type(button("Confirm"), "\uE00C");
  await waitFor(
    async () =>
      (await program.session.execute(
        "return document.querySelector('[role=dialog]')",
      )) === null,
    { what: "Escape to close the dialog" },
  );
  assert.doesNotMatch(await logText(), /Syncing/, "no sync started");
  // The backups panel makes the folder at start; it stays empty.
  const backups = join(program.home.env.XDG_DATA_HOME, identifier, "backups");
  assert.deepEqual(
    existsSync(backups) ? readdirSync(backups) : [],
    [],
    "no backup made",
  );
});

test("with the window hidden the page sets no timers of its own", async () => {
  // Notes every timer and frame the page asks for from here on; those armed
  // at start (the watcher's and the second checks) are already set. The
  // driver's own script time-outs are not the page's.
  await program.session.execute(`
    window.__timersSet = [];
    for (const name of ["setTimeout", "setInterval", "requestAnimationFrame"]) {
      const original = window[name];
      window[name] = function (...args) {
        const stack = new Error().stack;
        if (!stack.includes("evaluateJavaScriptFunction")) {
          window.__timersSet.push(name + ": " + stack);
        }
        return original.apply(this, args);
      };
    }`);
  const id = await window();
  await run("xdotool", ["windowactivate", "--sync", id], program.screen.env);
  await run("xdotool", ["key", "alt+F4"], program.screen.env);
  await waitFor(
    async () =>
      (await program.session.execute("return document.visibilityState")) ===
      "hidden",
    { what: "the page to be hidden" },
  );
  // What was already under way as the window went (the end of an animation,
  // a timer that fired meanwhile) may still ask once; a slow build takes
  // longer to wind down.
  await sleep(1000);
  await program.session.execute("window.__timersSet.length = 0");
  await sleep(3000);
  assert.deepEqual(
    await program.session.execute("return window.__timersSet"),
    [],
  );
});
