// The program started with its settings naming a show file and a loopback
// Brevindel server, and the page as the operator sees it: the activity log,
// the toasts and the buttons.
import { before, after } from "node:test";
import { mkdirSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { freshHome, startDisplay, startSession } from "./harness.mjs";
import { startBrevindel } from "./fixtures.mjs";
import { startNotificationBus } from "./notification-bus.mjs";
import { pageView } from "./page-view.mjs";

const identifier = "com.brevindelworks.qorv.installer.app";

export const inSync = { status: 200, body: '{"status": "ok"}' };

// Starts before the tests of a file and stops after them. A watched show
// file lies in the program's own data folder, which the page may watch
// without a pick in the file dialog; any other lies outside every folder the
// page may reach, so its watch is refused and only the operator and the
// checks at start reach the server. A linked show file is a link to the
// real file ("linkedShow") in a folder outside every folder the page may
// reach, as a show kept on another drive is linked into place. Fields fill in once started.
export function showFixture({ brevindelAddress, showText, watched, linked }) {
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
    if (linked) {
      fixture.linkedShow = join(fixture.home.home, "drive", "Main.Show.qorv");
      mkdirSync(dirname(fixture.linkedShow));
      writeFileSync(fixture.linkedShow, showText);
      symlinkSync(fixture.linkedShow, fixture.show);
    } else {
      writeFileSync(fixture.show, showText);
    }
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

  // The page's log, toasts and buttons, once the session has started.
  for (const name of ["logLines", "toasts", "click", "logSettlesTo"]) {
    fixture[name] = (...args) => pageView(fixture.session)[name](...args);
  }

  // An empty log, no toast counted and no request kept.
  fixture.clearPage = async () => {
    const view = pageView(fixture.session);
    await view.click("Clear");
    await view.markToastsSeen();
    fixture.brevindel.requests.length = 0;
  };

  // The desktop notifications asked for so far, as { summary, body }.
  fixture.notifications = () => fixture.bus.notifications();

  fixture.requestsTo = (path) =>
    fixture.brevindel.requests.filter((r) => r.url === path);
  fixture.backups = () => readdirSync(fixture.backupsFolder).sort();
  return fixture;
}
