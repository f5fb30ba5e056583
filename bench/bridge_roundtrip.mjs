// Round trip of the own command read_file through the page bridge, against
// the cheapest way the same web view can take the same number of bytes from
// the program. Not a test: it prints figures.
// Usage: node bench/bridge_roundtrip.mjs [--runs N]   (after scripts/build)
//
// What is timed, inside the page with performance.now():
// - read_file: from window.__SHELL_BRIDGE__.invoke("read_file", { path }) to
//   the resolved promise, the answer's length read. This is the bridge's
//   first way: a POST on the page's own scheme, the file read on the event
//   loop, the text sent back as one JSON answer and parsed by the page.
// - the floor: one request's set-up plus the transfer of as many bytes as the
//   file has, both through the page's own scheme. They come from GETs of the
//   page's own script, one after another, each read whole into a string: the
//   set-up is the mean time to a GET's answer headers, the transfer the sum of
//   the times from headers to the whole text, scaled to the file's byte count.
//
// Why that floor: the program serves no single asset as large as the files,
// and the floor must not pass through the bridge it is the floor of (a POST
// of a large body to the bridge measures the bridge again, in the other
// direction). The page script is the largest answer the scheme gives without
// the bridge, and its body moves through the very same scheme handler,
// hand-over to the web process and string decoding as the call's answer.
// Counting one set-up rather than one per GET leaves out what a single big
// answer would not pay: a request per script's worth of bytes and a Brotli
// decompression of the script each time. The plain time of the whole GETs is
// printed too; it is the more generous figure.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir, cpus, loadavg } from "node:os";
import { join } from "node:path";
import { ms, pageCaller, spread, withProgram } from "./lib/program_run.mjs";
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
  window.__SHELL_BRIDGE__.invoke("read_file", { path: arguments[0] }).then(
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
  window.__SHELL_BRIDGE__.invoke("read_file", { path: arguments[0] }).then(
    () => { window.fetch = original; done({ fetches }); },
    (failure) => { window.fetch = original; done({ error: String(failure) }); },
  );`;

const pageScriptScript = `
  const done = arguments[arguments.length - 1];
  const script = document.querySelector('script[src*="/assets/index-"]');
  if (!script) {
    done({ error: "the page has no /assets/index-*.js script" });
  } else {
    fetch(script.src, { cache: "no-store" })
      .then((response) => response.arrayBuffer())
      .then(
        (bytes) => done({ url: script.src, bytes: bytes.byteLength }),
        (failure) => done({ error: String(failure) }),
      );
  }`;

const floorScript = `
  const done = arguments[arguments.length - 1];
  const [url, count] = arguments;
  (async () => {
    const start = performance.now();
    let setUp = 0;
    let transfer = 0;
    let length = 0;
    for (let i = 0; i < count; i++) {
      const sent = performance.now();
      const response = await fetch(url, { cache: "no-store" });
      const headers = performance.now();
      length += (await response.text()).length;
      setUp += headers - sent;
      transfer += performance.now() - headers;
    }
    const whole = performance.now() - start;
    return { setUp: setUp / count, transfer, whole, length };
  })().then(done, (failure) => done({ error: String(failure) }));`;

async function measureReadFile(session, path, size, runs) {
  await inPage(session, "read_file warm-up", readFileScript, [path]);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const { ms: took, length } = await inPage(
      session,
      "read_file",
      readFileScript,
      [path],
    );
    if (length !== size) {
      throw new Error(`read_file answered ${length} characters, not ${size}`);
    }
    times.push(took);
  }
  return times;
}

async function measureFloor(session, script, size, runs) {
  const count = Math.ceil(size / script.bytes);
  const moved = count * script.bytes;
  const scaled = (took) => (took * size) / moved;
  await inPage(session, "floor warm-up", floorScript, [script.url, count]);
  const times = [];
  const wholeGets = [];
  let characters;
  for (let i = 0; i < runs; i++) {
    const { setUp, transfer, whole, length } = await inPage(
      session,
      "floor",
      floorScript,
      [script.url, count],
    );
    if (characters !== undefined && length !== characters) {
      throw new Error(`the page script came back with ${length} characters`);
    }
    characters = length;
    times.push(setUp + scaled(transfer));
    wholeGets.push(scaled(whole));
  }
  return { times, wholeGets, count, moved };
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    9,
    "node bench/bridge_roundtrip.mjs",
  );
  let data;
  const removeData = () => {
    if (data) rmSync(data, { recursive: true, force: true });
  };
  await withProgram(
    wholeRunDeadlineMs,
    async (session) => {
      data = mkdtempSync(join(tmpdir(), "bridge-roundtrip-"));
      const files = sizes.map((size) => ({
        size,
        path: writeTextFile(data, size),
      }));
      await session.request("POST", "/timeouts", { script: callDeadlineMs });

      const { fetches } = await inPage(
        session,
        "first-way check",
        firstWayScript,
        [files[0].path],
      );
      if (fetches !== 1) {
        throw new Error(
          `read_file went by ${fetches} fetches, not the first way`,
        );
      }
      const script = await inPage(session, "page script", pageScriptScript, []);

      console.log(
        `bridge round trip of read_file, median of ${runs} runs after one warm-up`,
      );
      console.log(
        `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
          .map((l) => l.toFixed(2))
          .join(" ")}`,
      );
      console.log(
        `floor: one request's set-up plus the transfer of the same number of bytes, from ` +
          `sequential GETs of ${new URL(script.url).pathname} (${script.bytes} bytes) ` +
          "on the page's own scheme, read as text",
      );
      let allWithin = true;
      for (const { size, path } of files) {
        const call = await measureReadFile(session, path, size, runs);
        const floor = await measureFloor(session, script, size, runs);
        const ratio = median(call) / median(floor.times);
        const within = ratio <= target;
        allWithin &&= within;
        console.log("");
        console.log(`${size / MiB} MiB of ASCII text (${size} bytes)`);
        console.log(`  read_file  ${ms(median(call))}  (${spread(call)})`);
        console.log(
          `  floor      ${ms(median(floor.times))}  (${spread(floor.times)}; ` +
            `${floor.count} GETs moving ${floor.moved} bytes)`,
        );
        console.log(
          `  ratio      ${ratio.toFixed(2)}x  ${within ? "within" : "NOT within"} ${target}x`,
        );
        console.log(
          `  whole GETs ${ms(median(floor.wholeGets))}  (every GET's set-up counted; ` +
            `ratio ${(median(call) / median(floor.wholeGets)).toFixed(2)}x)`,
        );
      }
      console.log("");
      console.log(
        allWithin
          ? `all sizes within ${target}x of the floor`
          : `target missed: not all sizes within ${target}x of the floor`,
      );
    },
    { cleanUp: removeData },
  );
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
