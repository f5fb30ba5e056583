// The program started with its settings naming a show file and a loopback
// Brevindel server, and the page as the operator sees it: the activity log,
// the toasts and the buttons.
import { before, after } from "node:test";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  freshHome,
  sleep,
  startDisplay,
  startSession,
  waitFor,
} from "./harness.mjs";
import { startBrevindel } from "./fixtures.mjs";
import { startNotificationBus } from "./notification-bus.mjs";

const identifier = "com.brevindelworks.qorv.installer.app";

export const inSync = { status: 200, body: '{"status": "ok"}' };

// Starts before the tests of a file and stops after them. A watched show
// file lies in the program's own data folder, which the page may watch
// without a pick in the file dialog; any other lies outside every folder the
// page may reach, so its watch is refused and only the operator and the
// checks at start reach the server. Fields fill in once started.
export function showFixture({ brevindelAddress, showText, watched }) {
  const fixture = {};
  before(async () => {
    fixture.brevindel = await startBrevindel(brevindelAddress);
    fixture.brevindel.answers["/gamecontrol/qorv/check"] = inSync;
    fixture.screen = await startDisplay();
    fixture.bus = await startNotificationBus();
    fixture.home = freshHome();
    const dataFolder = join(fixture.home.env.XDG_DATA_HOME, identifier);
    fixture.showFolder = join(
      watched ? dataFolder : fixture.home.home,
      "shows",
    );
    fixture.backupsFolder = join(dataFolder, "backups");
    mkdirSync(dataFolder, { recursive: true });
    mkdirSync(fixture.showFolder, { recursive: true });
    fixture.show = join(fixture.showFolder, "Main.Show.qorv");
    writeFileSync(fixture.show, showText);
    writeFileSync(
      join(dataFolder, "settings.json"),
      JSON.stringify({ brevindel: brevindelAddress, qorv: fixture.show }),
    );
    fixture.session = await startSession(fixture.screen, {
      env: {
        ...fixture.home.env,
        ...fixture.bus.env,
        NO_PROXY: "127.0.0.0/8",
        no_proxy: "127.0.0.0/8",
      },
    });
  });
  after(async () => {
    await fixture.session?.stop();
    await fixture.screen?.stop();
    await fixture.bus?.stop();
    await fixture.brevindel?.close();
    fixture.home?.remove();
  });

  fixture.logLines = () =>
    fixture.session.execute(`
      const panel = document.querySelector('[aria-labelledby="logs-heading"]');
      return [...panel.querySelectorAll(".grid")].map(
        (row) => row.children[1].textContent);`);

  // The toasts raised since the last clearPage.
  fixture.toasts = () =>
    fixture.session.execute(`
      return [...document.querySelectorAll(
        "[data-sonner-toast]:not([data-e2e-seen])")].map((t) => ({
          text: t.querySelector("[data-title]")?.textContent,
          action: t.querySelector("[data-button]")?.textContent ?? null,
        }));`);

  // Clicks the button named `name`; within the open dialog when there is one.
  fixture.click = (name, index = 0) =>
    fixture.session.execute(
      `const scope = document.querySelector('[role="dialog"]') ?? document;
       const buttons = [...scope.querySelectorAll("button")].filter(
         (b) => b.textContent.trim() === arguments[0]);
       if (!buttons[arguments[1]]) throw new Error("no button " + arguments[0]);
       buttons[arguments[1]].click();`,
      [name, index],
    );

  // An empty log, no toast counted and no request kept.
  fixture.clearPage = async () => {
    await fixture.click("Clear");
    // Marked, not removed: the toasts' own library removes them in time.
    await fixture.session.execute(`
      for (const t of document.querySelectorAll("[data-sonner-toast]")) {
        t.setAttribute("data-e2e-seen", "");
      }`);
    fixture.brevindel.requests.length = 0;
  };

  // Waits until the log is exactly `expected` and stays so for a moment.
  fixture.logSettlesTo = async (expected, what) => {
    let last;
    await waitFor(
      async () => {
        last = await fixture.logLines();
        return JSON.stringify(last) === JSON.stringify(expected);
      },
      { timeout: 20000, what: `${what}: ${JSON.stringify(last)}` },
    );
    await sleep(500);
    const now = await fixture.logLines();
    if (JSON.stringify(now) !== JSON.stringify(expected)) {
      throw new Error(`${what}: the log went on to ${JSON.stringify(now)}`);
    }
  };

  // The desktop notifications asked for so far, as { summary, body }.
  fixture.notifications = () => fixture.bus.notifications();

  fixture.requestsTo = (path) =>
    fixture.brevindel.requests.filter((r) => r.url === path);
  fixture.backups = () => readdirSync(fixture.backupsFolder).sort();
  return fixture;
}
