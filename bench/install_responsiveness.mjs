// Whether the window and the tray keep answering while install_plugin waits
// on a slow release host. Not a test: it prints figures.
// Usage: CONNECTOR_BUILD_DIR=build-test node bench/install_responsiveness.mjs [--runs N]
// (after scripts/build --test --target all bench_tray_probe: only a test
// build downloads from the loopback release storage this starts at the
// release host's fixed address.)
//
// The program runs beside a window manager and a tray host. Two probes run
// side by side, first with the program idle (the floor), then while the page
// waits on install_plugin, N installs one after another:
// - the window: the driver asks the window for its size and place, one
//   request 20 ms after the last answer, which the program's event loop
//   answers without the page; the longest answer is the loop's longest stall
//   as the window sees it (within the 20 ms between requests);
// - the tray: bench_tray_probe right-clicks the tray icon through the X test
//   extension and times the click to the mapping of the program's tray menu,
//   which it closes again, one click every 300 ms.
// The release storage answers the archive's request after 2 s and then sends
// it in 32 pieces 250 ms apart (about 10 s per install); the Brevindel server
// answers at once.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:https";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { buildDir, run, sleep, waitFor } from "../tests/e2e/harness.mjs";
import {
  archivePath,
  makePluginArchive,
  releaseHost,
  requireTestBuild,
  startBrevindel,
} from "../tests/e2e/fixtures.mjs";
import { invokeScript, summary, withProgram } from "./lib/program_run.mjs";
import { parseRuns } from "./lib/run_count.mjs";

const goalMs = 50;
const idleMs = 6000;
const headerDelayMs = 2000;
const pieces = 32;
const pieceGapMs = 250;
const windowGapMs = 20;
const trayGapMs = 300;
const installDeadlineMs = 90000;
const showText = 'Show "Main"\n';
// What the Brevindel server answers; the install writes it over the show.
const answer = '{"show": "updated"}';
// A loopback address that no end-to-end test binds on port 8000.
const brevindelAddress = "127.83.0.42";
const trayProbe = join(buildDir, "bench", "bench_tray_probe");

// The release storage at the test build's release host, slow on purpose.
async function startSlowReleaseStorage(tls, archive) {
  const server = createServer(
    {
      cert: readFileSync(join(tls, "server.pem")),
      key: readFileSync(join(tls, "server.key")),
    },
    async (request, response) => {
      if (request.method !== "GET" || request.url !== archivePath) {
        response.writeHead(404).end();
        return;
      }
      await sleep(headerDelayMs);
      response.writeHead(200, {
        "Content-Type": "application/gzip",
        "Content-Length": archive.length,
      });
      const size = Math.ceil(archive.length / pieces);
      for (let start = 0; start < archive.length; start += size) {
        if (response.destroyed) return;
        response.write(archive.subarray(start, start + size));
        await sleep(pieceGapMs);
      }
      response.end();
    },
  );
  const [host, port] = releaseHost.split(":");
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(Number(port), host, resolve);
  });
  return () =>
    new Promise((resolve) => {
      server.close(() => resolve());
      server.closeAllConnections();
    });
}

// The centre of the program's icon inside trayer's panel, on the screen.
async function trayIconCentre(screen) {
  const lines = (await run("xwininfo", ["-root", "-tree"], screen.env)).split(
    "\n",
  );
  const panel = lines.findIndex((line) => /\("panel" "trayer"\)/.test(line));
  const depth = (line) => line.search(/\S/);
  for (let i = panel + 1; panel >= 0 && i < lines.length; i++) {
    if (depth(lines[i]) <= depth(lines[panel])) break;
    const match = lines[i].match(
      /"brevindel-connector".*?(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)/,
    );
    if (match) {
      const [, width, height, left, top] = match.map(Number);
      return {
        x: left + Math.floor(width / 2),
        y: top + Math.floor(height / 2),
      };
    }
  }
  throw new Error("the program's icon is not in the tray");
}

// Clicks the tray icon until stopped; the times to the menu, in ms.
function startTrayClicks(screen, session, centre) {
  const child = spawn(
    trayProbe,
    [centre.x, centre.y, session.pid(), trayGapMs].map(String),
    { env: screen.env, stdio: ["pipe", "pipe", "inherit"] },
  );
  let text = "";
  child.stdout.on("data", (chunk) => (text += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return async () => {
    child.stdin.end();
    await exited;
    const lines = text.split("\n").filter(Boolean);
    return {
      times: lines.filter((line) => line !== "none").map(Number),
      missed: lines.filter((line) => line === "none").length,
    };
  };
}

// Window probes until done() says so; each answer's time in ms.
async function probeWindow(session, done) {
  const times = [];
  while (!(await done())) {
    const start = performance.now();
    await session.windowRect();
    times.push(performance.now() - start);
    await sleep(windowGapMs);
  }
  return times;
}

const call = (session, command, args) =>
  session.executeAsync(invokeScript(), [command, args]);

// A show file with a plugins folder beside it, named in the page's unsaved
// settings store.
async function showInSettings(session, folder) {
  mkdirSync(join(folder, "plugins"));
  const show = join(folder, "main.qorv");
  writeFileSync(show, showText);
  const { ok: rid } = await call(session, "plugin:store|load", {
    path: "settings.json",
    autoSave: false,
  });
  await call(session, "plugin:store|set", {
    rid,
    key: "brevindel",
    value: brevindelAddress,
  });
  await call(session, "plugin:store|set", { rid, key: "qorv", value: show });
  return show;
}

// Started a moment after the driver's call has its answer, so that the
// window probes are under way when the install begins.
const startInstall = `
  window.__install = undefined;
  setTimeout(() => window.__connectorBridge.invoke("install_plugin", {}).then(
    () => (window.__install = "done"),
    (error) => (window.__install = "failed: " + String(error))), 200);`;

async function phase(session, screen, centre, body) {
  const stopClicks = startTrayClicks(screen, session, centre);
  const started = performance.now();
  const { window, outcome } = await body();
  const tookMs = performance.now() - started;
  return { window, tray: await stopClicks(), tookMs, outcome };
}

function print(name, { window, tray, tookMs, outcome }) {
  console.log("");
  console.log(
    `${name} (${(tookMs / 1000).toFixed(1)} s${outcome ? `; ${outcome}` : ""})`,
  );
  const line = (what, times, extra = "") => {
    if (times.length === 0) {
      console.log(`  ${what}  no answers${extra}`);
      return;
    }
    const { text, max } = summary(times);
    const verdict = max <= goalMs ? "within" : "NOT within";
    console.log(`  ${what}  ${text}; longest ${verdict} ${goalMs} ms${extra}`);
  };
  line("window", window);
  line(
    "tray  ",
    tray.times,
    tray.missed ? `; ${tray.missed} clicks unanswered` : "",
  );
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    3,
    "node bench/install_responsiveness.mjs",
  );
  const tls = requireTestBuild();
  const folder = mkdtempSync(join(tmpdir(), "install-responsiveness-"));
  const archive = makePluginArchive({
    "manifest.json": '{"version": "1.0.0"}',
    "data.bin": randomBytes(1024 * 1024).toString("base64"),
  });
  const closeRelease = await startSlowReleaseStorage(tls, archive);
  const brevindel = await startBrevindel(brevindelAddress);
  brevindel.answer = { status: 200, body: answer };
  const cleanUp = async () => {
    await closeRelease();
    await brevindel.close();
    rmSync(folder, { recursive: true, force: true });
  };
  await withProgram(
    (5 + runs) * 60000,
    async (session, home, screen) => {
      const show = await showInSettings(session, folder);
      const centre = await trayIconCentre(screen);
      // The first menu is built on its first showing.
      await phase(session, screen, centre, async () => {
        await sleep(1000);
        return { window: [] };
      });
      const idle = await phase(session, screen, centre, async () => {
        const end = performance.now() + idleMs;
        return {
          window: await probeWindow(session, () => performance.now() > end),
        };
      });
      const installing = await phase(session, screen, centre, async () => {
        const outcomes = [];
        const window = [];
        for (let i = 0; i < runs; i++) {
          writeFileSync(show, showText);
          await session.execute(startInstall);
          // Told from outside, so that every call the probe makes is timed.
          const deadline = performance.now() + installDeadlineMs;
          window.push(
            ...(await probeWindow(
              session,
              () =>
                readFileSync(show, "utf8") === answer ||
                performance.now() > deadline,
            )),
          );
          outcomes.push(
            await waitFor(
              () => session.execute("return window.__install ?? null"),
              { timeout: installDeadlineMs, what: "the install's answer" },
            ),
          );
        }
        const failed = outcomes.filter((o) => o !== "done");
        return {
          window,
          outcome: `${runs} installs, ${failed.length ? failed.join(", ") : "all done"}`,
        };
      });
      console.log(
        "window and tray answers while install_plugin waits on a slow release host",
      );
      console.log(
        `machine: ${cpus().length} cores, load ${loadavg()
          .map((l) => l.toFixed(2))
          .join(" ")}`,
      );
      print("idle, the floor", idle);
      print("during install_plugin", installing);
    },
    {
      env: { NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" },
      display: { windowManager: true, trayHost: true },
      cleanUp,
    },
  );
}

await main();
