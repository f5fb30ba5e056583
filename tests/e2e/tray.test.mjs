// The tray icon in a real XEmbed tray host (trayer) beside a real window
// manager (openbox): closing hides the window, the icon brings it back, the
// menu shows it or quits, and the icon survives a restart of the tray host.
// The tests run in order on one program: each starts from where the last ended.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  startDisplay,
  startSession,
  freshHome,
  invokeInPage,
  run,
  sleep,
  waitFor,
  waitForWindow,
} from "./harness.mjs";

let screen;
let home;
let session;
let mainWindow;

const x = (args) => run(args[0], args.slice(1), screen.env);

// The program's icon window inside trayer's panel, with its place on the screen.
async function trayIcon() {
  const lines = (await x(["xwininfo", "-root", "-tree"])).split("\n");
  const panel = lines.findIndex((line) =>
    /"panel": \("panel" "trayer"\)/.test(line),
  );
  if (panel < 0) return undefined;
  const depth = (line) => line.search(/\S/);
  for (
    let i = panel + 1;
    i < lines.length && depth(lines[i]) > depth(lines[panel]);
    i++
  ) {
    const match = lines[i].match(
      /^\s*(0x[0-9a-f]+) "brevindel-connector".*?(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)/,
    );
    if (match) {
      const [, id, width, height, left, top] = match;
      return {
        id,
        centre: {
          x: +left + Math.floor(width / 2),
          y: +top + Math.floor(height / 2),
        },
      };
    }
  }
  return undefined;
}

// Viewable top-level windows whose window type is one of the given kinds.
async function viewableOfType(kind) {
  const ids =
    (await x(["xwininfo", "-root", "-children"])).match(
      /^\s+(0x[0-9a-f]+)/gm,
    ) ?? [];
  const found = [];
  for (const id of ids.map((s) => s.trim())) {
    const type = await x(["xprop", "-id", id, "_NET_WM_WINDOW_TYPE"]).catch(
      () => "",
    );
    if (!type.includes(kind)) continue;
    const info = await x(["xwininfo", "-id", id]).catch(() => "");
    if (!info.includes("IsViewable")) continue;
    const value = (name) => +info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1];
    found.push({
      id,
      left: value("Absolute upper-left X"),
      top: value("Absolute upper-left Y"),
      width: value("Width"),
      height: value("Height"),
    });
  }
  return found;
}
const openMenus = () => viewableOfType("_NET_WM_WINDOW_TYPE_POPUP_MENU");

async function mapState(id) {
  return (await x(["xwininfo", "-id", id])).match(/Map State: (\w+)/)[1];
}

async function isActive(id) {
  const active = await x(["xdotool", "getactivewindow"]).catch(() => "");
  return Number(active.trim()) === Number(id);
}

async function iconState(id) {
  return (await x(["xprop", "-id", id, "WM_STATE"])).includes("Iconic");
}

async function shownAndFocused() {
  await waitFor(
    async () =>
      (await mapState(mainWindow)) === "IsViewable" &&
      (await isActive(mainWindow)),
    {
      timeout: 10000,
      what: "the window to be shown with the focus",
    },
  );
}

// A close request as the window manager makes it: Alt+F4 on the focused window.
async function closeMainWindow() {
  await x(["xdotool", "windowactivate", "--sync", mainWindow]);
  await x(["xdotool", "key", "alt+F4"]);
  await waitFor(async () => (await mapState(mainWindow)) === "IsUnMapped", {
    timeout: 10000,
    what: "the window to be hidden",
  });
}

async function pointAtIcon() {
  const icon = await trayIcon();
  assert.ok(icon, "the icon is not in the tray");
  await x([
    "xdotool",
    "mousemove",
    String(icon.centre.x),
    String(icon.centre.y),
  ]);
  return icon;
}

// Presses on the icon closer together than the double-click time make a
// double click, whose second press is no Click of its own. A test's single
// press therefore comes well apart from the last test's press.
let lastPress = 0;
async function pressOnIcon(args) {
  await sleep(Math.max(0, lastPress + 1000 - Date.now()));
  await x(["xdotool", ...args]);
  lastPress = Date.now();
}

async function openMenuWithRightPress() {
  await pointAtIcon();
  await pressOnIcon(["click", "3"]);
  const [menu] = await waitFor(
    async () => {
      const menus = await openMenus();
      return menus.length ? menus : undefined;
    },
    { timeout: 10000, what: "the tray menu" },
  );
  return menu;
}

// The menu has two items of equal height: "Show" above "Quit".
async function choose(menu, item) {
  const y =
    menu.top + Math.floor((menu.height * (item === "Show" ? 1 : 3)) / 4);
  await x([
    "xdotool",
    "mousemove",
    String(menu.left + Math.floor(menu.width / 2)),
    String(y),
    "click",
    "1",
  ]);
}

function processAlive() {
  try {
    process.kill(session.pid(), 0);
    return true;
  } catch {
    return false;
  }
}

before(async () => {
  screen = await startDisplay({ windowManager: true, trayHost: true });
  home = freshHome();
  session = await startSession(screen, { env: home.env });
  mainWindow = await waitForWindow(
    screen,
    "Brevindel QORV Connector",
    "the window main",
  );
  await waitFor(trayIcon, { timeout: 10000, what: "the icon in the tray" });
});

after(async () => {
  await session?.stop();
  await screen?.stop();
  home?.remove();
});

test("a close request hides the window; the process, its icon and the page keep running", async () => {
  await closeMainWindow();
  await sleep(300);
  assert.equal(await mapState(mainWindow), "IsUnMapped");
  assert.equal(session.exitCode(), undefined);
  assert.ok(processAlive());
  assert.ok(await trayIcon(), "the icon left the tray");
  assert.equal(await session.execute("return document.readyState"), "complete");
});

test("a left press on the icon brings the hidden window back, focused, without the menu", async () => {
  await pointAtIcon();
  await pressOnIcon(["mousedown", "1"]);
  await shownAndFocused();
  await x(["xdotool", "mouseup", "1"]);
  await sleep(300);
  assert.deepEqual(await openMenus(), []);
});

test("a left press brings a minimised window back, focused", async () => {
  await x(["xdotool", "windowminimize", "--sync", mainWindow]);
  await waitFor(() => iconState(mainWindow), {
    timeout: 10000,
    what: "the window to be minimised",
  });
  await pointAtIcon();
  await pressOnIcon(["click", "1"]);
  await shownAndFocused();
  assert.equal(await iconState(mainWindow), false);
});

test("a double click on the icon shows the window, and opens nothing", async () => {
  await closeMainWindow();
  await pointAtIcon();
  await pressOnIcon(["click", "--repeat", "2", "--delay", "60", "1"]);
  await shownAndFocused();
  await sleep(300);
  assert.deepEqual(await openMenus(), []);
  assert.ok(processAlive());
});

test("a right press opens the menu at the pointer; its Show brings the window back", async () => {
  await closeMainWindow();
  const icon = await trayIcon();
  const menu = await openMenuWithRightPress();
  // At the pointer: the menu touches the pointer's place (it may open to either side).
  assert.ok(
    Math.abs(menu.left - icon.centre.x) <= 2 ||
      Math.abs(menu.left + menu.width - icon.centre.x) <= 2,
  );
  assert.ok(
    Math.abs(menu.top - icon.centre.y) <= 2 ||
      Math.abs(menu.top + menu.height - icon.centre.y) <= 2,
  );
  await sleep(300);
  assert.equal(
    await mapState(mainWindow),
    "IsUnMapped",
    "the right press did more than open the menu",
  );
  await choose(menu, "Show");
  await shownAndFocused();
  await waitFor(async () => (await openMenus()).length === 0, {
    timeout: 10000,
    what: "the menu to close",
  });
});

test("a right press just after the menu closed opens it again", async () => {
  const { id } = await openMenuWithRightPress();
  const shown = async () => (await mapState(id)) === "IsViewable";
  const closeMenu = async () => {
    await x(["xdotool", "key", "Escape"]);
    await waitFor(async () => !(await shown()), {
      timeout: 10000,
      what: "the menu to close",
    });
  };
  await closeMenu();
  // Past the double-click time, so the next two presses make a double click:
  // its second press must open the menu as any other does.
  await sleep(1000);
  for (const press of ["first", "second"]) {
    await x(["xdotool", "click", "3"]);
    await waitFor(shown, {
      timeout: 10000,
      what: `the menu after the ${press} press`,
    });
    await closeMenu();
  }
});

test("after the tray host restarts, the icon is back with its image, tooltip, menu and left press", async () => {
  const before = await trayIcon();
  const image = (id) =>
    x(["import", "-window", id, "-format", "%# %wx%h", "info:"]);
  const pixels = await image(before.id);

  await screen.stopTrayHost();
  await waitFor(async () => !(await trayIcon()), {
    timeout: 10000,
    what: "the icon to leave the old tray",
  });
  await screen.startTrayHost();
  const after = await waitFor(trayIcon, {
    timeout: 10000,
    what: "the icon in the new tray",
  });
  await sleep(300);
  assert.equal(await image(after.id), pixels, "the icon's image changed");

  await x(["xdotool", "mousemove", "640", "400"]);
  await pointAtIcon();
  await waitFor(
    async () =>
      (await viewableOfType("_NET_WM_WINDOW_TYPE_TOOLTIP")).length > 0,
    {
      timeout: 10000,
      what: "the icon's tooltip",
    },
  );

  await closeMainWindow();
  await pointAtIcon();
  await pressOnIcon(["click", "1"]);
  await shownAndFocused();

  const menu = await openMenuWithRightPress();
  await x(["xdotool", "key", "Escape"]);
  await waitFor(async () => (await openMenus()).length === 0, {
    timeout: 10000,
    what: "the menu to close",
  });
  assert.ok(menu.height > 0);
});

test("Quit prints its line, saves the open settings store and ends with exit code 0", async () => {
  const settings = join(
    home.env.XDG_DATA_HOME,
    "com.brevindelworks.qorv.installer.app",
    "settings.json",
  );
  const loaded = await invokeInPage(session, "plugin:store|load", {
    path: "settings.json",
    autoSave: false,
  });
  await invokeInPage(session, "plugin:store|set", {
    rid: loaded.ok,
    key: "brevindel",
    value: "10.0.0.9",
  });
  assert.equal(
    existsSync(settings),
    false,
    "nothing is written before the end",
  );
  const menu = await openMenuWithRightPress();
  await choose(menu, "Quit");
  await waitFor(() => session.exitCode() !== undefined, {
    timeout: 10000,
    what: "the program to end",
  });
  assert.equal(session.exitCode(), 0);
  assert.equal(session.stdout(), "quit menu item was clicked\n");
  assert.equal(
    readFileSync(settings, "utf8"),
    '{\n  "brevindel": "10.0.0.9"\n}',
  );
});
