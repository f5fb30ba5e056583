// Round trip of the own command read_file through the page bridge, against
// a bare web view taking the same file in one GET. Not a test: it prints
// figures. Usage: node bench/bridge_roundtrip.mjs [--runs N]   (after scripts/build)
//
// What is timed, inside each page with performance.now(), the two runs of
// each size alternating so that other work on the machine weighs on both:
// - read_file: from window.__connectorBridge.invoke("read_file", { path }) to
//   the resolved promise, the answer's length read. This is the bridge's
//   first way: a POST on the page's own scheme, the file read by the program,
//   the text sent back as one JSON answer and parsed by the page.
// - the floor: one GET of the same file, read whole into a string, in the
//   bare window of bench/bare_window.cpp (a GTK window with one web view, its
//   own web context and the same settings), which serves the files of a
//   folder from its own "app" scheme, reading each whole before answering.
//   The file moves through the same kind of scheme handler, hand-over to the
//   web process and text decoding as the call's answer, once, at its size.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir, cpus, loadavg } from "node:os";
import { basename, join } from "node:path";
import {
  ms,
  pageCaller,
  spread,
  withProgramAndBareWindow,
} from "./lib/program_run.mjs";
import { median } from "./lib/report.mjs";
import { parseRuns } from "./lib/run_count.mjs";

const MiB = 1024 * 1024;
const sizes = [1 * MiB, 32 * MiB];
const target = 1.5;
const callDeadlineMs = 60000;
const wholeRunDeadlineMs = 15 * 60000;

// ASCII lines of 80 bytes with a quoted word and a line break each, so the
// answer's JSON carries the escapes a real text file gives it.
function writeTextFile(folder, size) {
  const line = (n) =>
    `${String(n).padStart(8, "0")}: "cue" level=${n % 100} fade=3.5 ${"x".repeat(80)}`.slice(
      0,
      79,
    ) + "\n";
  const parts = [];
  let length = 0;
  for (let n = 0; length < size; n++) {
    const text = line(n);
    parts.push(text);
    length += text.length;
  }
  const path = join(folder, `text-${size / MiB}MiB.txt`);
  writeFileSync(path, parts.join("").slice(0, size));
  return path;
}

const inPage = pageCaller(callDeadlineMs);

const readFileScript = `
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  window.__connectorBridge.invoke("read_file", { path: arguments[0] }).then(
    (text) => {
      const length = text.length;
      done({ ms: performance.now() - start, length });
    },
    (failure) => done({ error: String(failure) }),
  );`;

// The bridge picks its way per call; count the fetches one call makes to
// know the figures are of the first way.
const firstWayScript = `
  const done = arguments[arguments.length - 1];
  const original = window.fetch;
  let fetches = 0;
  window.fetch = function (...args) {
    fetches += 1;
    return original.apply(this, args);
  };
  window.__connectorBridge.invoke("read_file", { path: arguments[0] }).then(
    () => { window.fetch = original; done({ fetches }); },
    (failure) => { window.fetch = original; done({ error: String(failure) }); },
  );`;

const floorScript = `
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  fetch(arguments[0], { cache: "no-store" })
    .then((response) => response.text())
    .then(
      (text) => done({ ms: performance.now() - start, length: text.length }),
      (failure) => done({ error: String(failure) }),
    );`;

const barePage =
  "<!doctype html><title>Bare window</title><p>A bare page for the floor.</p>\n";

// One timed call: script answers { ms, length }, length checked against size.
async function timedOnce(session, what, script, args, size) {
  const { ms: took, length } = await inPage(session, what, script, args);
  if (length !== size) {
    throw new Error(`${what} answered ${length} characters, not ${size}`);
  }
  return took;
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    9,
    "node bench/bridge_roundtrip.mjs",
  );
  const data = mkdtempSync(join(tmpdir(), "bridge-roundtrip-"));
  writeFileSync(join(data, "index.html"), barePage);
  const files = sizes.map((size) => ({
    size,
    path: writeTextFile(data, size),
  }));
  await withProgramAndBareWindow(
    {
      deadlineMs: wholeRunDeadlineMs,
      callDeadlineMs,
      pageDir: data,
      cleanUp: () => rmSync(data, { recursive: true, force: true }),
    },
    async (program, floor) => {
      const { fetches } = await inPage(
        program,
        "first-way check",
        firstWayScript,
        [files[0].path],
      );
      if (fetches !== 1) {
        throw new Error(
          `read_file went by ${fetches} fetches, not the first way`,
        );
      }
      report(await measure(program, floor, files, runs), runs);
    },
  );
}

// Per size: the call's and the floor's times, alternating, after one warm-up
// of each.
async function measure(program, floor, files, runs) {
  const results = [];
  for (const { size, path } of files) {
    const url = `app://localhost/${basename(path)}`;
    const call = () =>
      timedOnce(program, "read_file", readFileScript, [path], size);
    const get = () => timedOnce(floor, "floor GET", floorScript, [url], size);
    await call();
    await get();
    const times = { size, call: [], floor: [] };
    for (let i = 0; i < runs; i++) {
      times.call.push(await call());
      times.floor.push(await get());
    }
    results.push(times);
  }
  return results;
}

function report(results, runs) {
  console.log(
    `bridge round trip of read_file against one GET of the same file in a bare window, ` +
      `median of ${runs} alternating runs after one warm-up`,
  );
  console.log(
    `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  let allWithin = true;
  for (const { size, call, floor } of results) {
    const ratio = median(call) / median(floor);
    const within = ratio <= target;
    allWithin &&= within;
    console.log("");
    console.log(`${size / MiB} MiB of ASCII text (${size} bytes)`);
    console.log(`  read_file  ${ms(median(call))}  (${spread(call)})`);
    console.log(`  floor GET  ${ms(median(floor))}  (${spread(floor)})`);
    console.log(
      `  ratio      ${ratio.toFixed(2)}x  ${within ? "within" : "NOT within"} ${target}x`,
    );
  }
  console.log("");
  console.log(
    allWithin
      ? `all sizes within ${target}x of the floor`
      : `target missed: not all sizes within ${target}x of the floor`,
  );
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
