// Start-up time and idle memory of the program, against a bare GTK 3 +
// WebKitGTK 4.1 window that shows the program's own page the same way. Not
// a test: it prints figures. Usage: bench/startup [--runs N]   (after scripts/build)
import { existsSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { buildDir, programPath } from "../tests/e2e/harness.mjs";
import { StartedProcesses } from "./lib/processes.mjs";
import { cleanUpRun, measureRun } from "./lib/measure_run.mjs";
import { programSettingsLines } from "./lib/program_settings.mjs";
import {
  bundleCheckLines,
  clockLines,
  comparisonLines,
  figuresOf,
  renderMeasure,
  runLine,
} from "./lib/report.mjs";
import { parseRuns } from "./lib/run_count.mjs";
import { builtPage, bundleLines } from "./lib/page_bundle.mjs";

const idleMs = 5000;
const runDeadlineMs = 60000;
const preload = join(buildDir, "bench", "libbench_first_frame_probe.so");
const subjects = [
  { name: "brevindel-connector", path: programPath, preload },
  {
    name: "bare window",
    path: join(buildDir, "bench", "bench_bare_window"),
    preload,
    env: {},
  },
];

function withDeadline(promise, ms, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${what} did not finish within ${ms / 1000} s`)),
      ms,
    );
  });
  promise.catch(() => {}); // still settles after an abandoned run; nothing waits for it
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

async function runOnce(subject, index, started) {
  const state = {};
  try {
    return await withDeadline(
      measureRun(subject, { idleMs, started, state }),
      runDeadlineMs,
      `${subject.name} run ${index + 1}`,
    );
  } finally {
    await cleanUpRun(state, started);
  }
}

function printHeader(runs) {
  console.log(`\
Start-up and idle memory: brevindel-connector against a bare GTK 3 + WebKitGTK 4.1 window
  loading the program's own built page (web/dist as Vite wrote it, served uncompressed
  from the files); there its calls to the native side find no bridge and fail.
- ${runs} run${runs === 1 ? "" : "s"} of each, alternating; each on its own Xvfb display with a fresh HOME,
  started by WebKitWebDriver (automation on, as the end-to-end tests start it).
- start-up: from the wall-clock time a wrapper records just before it execs the
  program, to the end of the page's load event and to its first render, each as an
  absolute time (time origin + start time); first render is first-contentful-paint when both pages report it in every run, otherwise
  the first requestAnimationFrame after the load event, which a preloaded probe
  notes in both pages alike.
- idle memory: PSS from /proc/<pid>/smaps_rollup, summed over the program and every
  process under it, ${idleMs / 1000} s after the first frame after load. PSS divides
  each library page among every process on the machine that maps it, so it moves
  with whatever else runs; "pages once" counts the same processes' resident pages
  once each (page frames from /proc/<pid>/pagemap), which does not.`);
}

async function main() {
  const runs = parseRuns(process.argv.slice(2), 7, "bench/startup");
  for (const subject of subjects) {
    for (const file of [subject.path, subject.preload]) {
      if (!existsSync(file)) {
        console.error(`${file} is missing: run scripts/build first`);
        process.exit(2);
      }
    }
  }
  const started = new StartedProcesses();
  const endEarly = async (signal) => {
    await started.endAll();
    process.exit(signal === "SIGINT" ? 130 : 143);
  };
  process.once("SIGINT", endEarly);
  process.once("SIGTERM", endEarly);

  subjects[1].env.BENCH_PAGE_DIR = builtPage();
  printHeader(runs);
  // Other work on the machine moves start-up times far more than memory.
  const loadAverages = [loadavg()[0]];
  const figures = Object.fromEntries(subjects.map((s) => [s.name, []]));
  let settingsLine = null;
  for (let index = 0; index < runs; index++) {
    for (const subject of subjects) {
      try {
        const run = await runOnce(subject, index, started);
        settingsLine ??= run.stdout
          .split("\n")
          .find((line) => line.startsWith("bare window settings:"));
        const f = figuresOf(run);
        figures[subject.name].push(f);
        console.log(runLine(subject.name, index, f));
      } catch (error) {
        console.log(
          `${subject.name.padEnd(20)} run ${String(index + 1).padStart(2)}: FAILED: ${error.message}`,
        );
      }
    }
  }
  await started.endAll();
  loadAverages.push(loadavg()[0]);

  const program = figures[subjects[0].name];
  const bare = figures[subjects[1].name];
  console.log("");
  console.log(settingsLine ?? "bare window settings: not reported");
  for (const line of programSettingsLines(settingsLine)) console.log(line);
  for (const line of bundleLines()) console.log(line);
  if (program.length === 0 || bare.length === 0) {
    console.log("no figures: every run of one of the two failed");
    process.exit(1);
  }
  for (const line of bundleCheckLines(program, bare)) console.log(line);
  const measure = renderMeasure(figures);
  console.log(`first render measured as ${measure.what}`);
  for (const line of clockLines([...program, ...bare])) console.log(line);
  console.log(
    `machine: ${cpus().length} cores, 1-minute load average ${loadAverages.map((l) => l.toFixed(1)).join(" before, ")} after`,
  );
  if (Math.max(...loadAverages) > cpus().length / 2) {
    console.log(
      "WARNING: the machine was busy with other work; start-up times (and, through shared library pages, PSS) move with it",
    );
  }
  console.log("");
  for (const line of comparisonLines(program, bare, measure)) console.log(line);
}

await main();
