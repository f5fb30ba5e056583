// One run of one program: started through WebKitWebDriver on a display of its
// own, timed from exec to its page's first render, then left idle and weighed.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  freshHome,
  sleep,
  startDisplay,
  startSession,
  waitFor,
} from "../../tests/e2e/harness.mjs";
import { processTree, pssKiB } from "./processes.mjs";
import { distinctResidentKiB } from "./resident_pages.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const execTimedPath = join(here, "..", "exec-timed");

// Read in the page: every time as an absolute wall-clock time in epoch
// milliseconds (time origin + the entry's start time), plus one reading of
// the page's performance timeline and of its Date.now() side by side.
const pageTimesScript = `
  const origin = performance.timeOrigin;
  const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
  const navigation = performance.getEntriesByType("navigation")[0];
  const timeline = origin + performance.now();
  const date = Date.now();
  return {
    bundle: document.querySelector('script[type="module"]')?.getAttribute("src") ?? null,
    navigationStart: origin,
    loadEnd: navigation && navigation.loadEventEnd > 0 ? origin + navigation.loadEventEnd : null,
    firstContentfulPaint: paint ? origin + paint.startTime : null,
    firstFrameAfterLoad: window.__benchFirstFrameAfterLoad ?? null,
    timeline,
    date,
  };`;

function readExecTimeMs(file) {
  const ns = BigInt(readFileSync(file, "utf8").trim());
  return Number(ns / 1000n) / 1000;
}

async function readPageTimes(session) {
  const before = Date.now();
  const times = await session.execute(pageTimesScript);
  const after = Date.now();
  return {
    ...times,
    clock: {
      // The page's performance timeline against its own wall clock...
      timelineSkewMs: times.date - times.timeline,
      // ...and the page's wall clock against this process's.
      dateWithinOurs: times.date >= before - 1 && times.date <= after + 1,
    },
  };
}

function weigh(pid) {
  return processTree(pid)
    .map((info) => ({
      name: info.name,
      pid: info.pid,
      pssKiB: pssKiB(info.pid),
    }))
    .filter((entry) => entry.pssKiB !== null);
}

// subject: { name, path, preload, env }; state collects what must be cleaned up
// even when the run is abandoned at its deadline.
export async function measureRun(subject, { idleMs, started, state }) {
  state.files = mkdtempSync(join(tmpdir(), "bench-startup-"));
  state.home = freshHome();
  state.screen = await startDisplay();
  started.noteTreeOf(process.pid);
  const pidFile = join(state.files, "pid");
  const execFile = join(state.files, "exec-ns");
  state.session = await startSession(state.screen, {
    env: {
      ...state.home.env,
      ...subject.env,
      CONNECTOR_PROGRAM: execTimedPath,
      BENCH_PROGRAM: subject.path,
      BENCH_PRELOAD: subject.preload,
      BENCH_PID_FILE: pidFile,
      BENCH_EXEC_NS_FILE: execFile,
    },
  });
  const pid = Number(readFileSync(pidFile, "utf8").trim());
  started.noteTreeOf(process.pid);
  await waitFor(
    async () =>
      (await state.session.execute(
        "return window.__benchFirstFrameAfterLoad ?? null",
      )) !== null,
    { what: "the first frame after the load event" },
  );
  await sleep(idleMs);
  started.noteTreeOf(pid);
  const memory = weigh(pid);
  const distinctKiB = distinctResidentKiB(memory.map((entry) => entry.pid));
  const page = await readPageTimes(state.session);
  return {
    execMs: readExecTimeMs(execFile),
    ...page,
    memory,
    distinctKiB,
    stdout: state.session.stdout(),
  };
}

export async function cleanUpRun(state, started) {
  await state.session?.stop();
  await state.screen?.stop();
  await started.endAll();
  if (state.session)
    rmSync(dirname(state.session.files.stdout), {
      recursive: true,
      force: true,
    });
  state.home?.remove();
  if (state.files) rmSync(state.files, { recursive: true, force: true });
}
