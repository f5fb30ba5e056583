// Whether the window keeps answering while the file-system service reads a
// 32 MiB file for the page. Not a test: it prints figures.
// Usage: node bench/fs_read_responsiveness.mjs [--runs N]   (after scripts/build)
//
// Three kinds of call are timed, each --runs times per phase, 20 ms apart,
// and counted as made during a read when the page was still waiting for one
// at the moment it answered (the page's clock tells):
// - the window: the driver asks the window for its size and place, which the
//   program's event loop answers without the page;
// - a script call: the driver runs "return 1" in the page, through the loop
//   and the page's script thread;
// - a tiny page-to-native call ("plugin:path|resolve_directory"), timed in
//   the page, answered on the event loop.
// Phases: idle; while the page reads a 32 MiB file with
// "plugin:fs|read_text_file", one read at a time with a second's pause
// between them (back-to-back reads would measure the page's memory churn
// rather than the read); and, as the floor of moving that many bytes into the
// page at all, the same rounds of fetching the page's own script from the
// program's scheme, no-store, about as many bytes per round (the program
// serves no 32 MiB asset of its own).
import { writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { sleep } from "../tests/e2e/harness.mjs";
import { parseRuns } from "./lib/run_count.mjs";
import { dataFolder, summary, withProgram } from "./lib/program_run.mjs";

const MiB = 1024 * 1024;
const size = 32 * MiB;
const goalMs = 50;

// arguments[0]: "idle", "fs" or "scheme".
const startScript = `
  const load = arguments[0];
  window.__rounds = [];
  window.__tiny = [];
  window.__busy = true;
  const invoke = window.__connectorBridge.invoke;
  const script = document.querySelector('script[src*="/assets/index-"]').src;
  const fetchRound = async () => {
    let bytes = 0;
    while (bytes < ${size}) {
      const response = await fetch(script, { cache: "no-store" });
      bytes += (await response.arrayBuffer()).byteLength;
    }
    return bytes;
  };
  const readRound = async () =>
    (await invoke("plugin:fs|read_text_file", { path: "big.bin", options: { baseDir: 15 } })).byteLength;
  (async () => {
    while (load !== "idle" && window.__busy) {
      const start = performance.now();
      const bytes = await (load === "fs" ? readRound() : fetchRound());
      window.__rounds.push({ start, end: performance.now(), bytes });
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  })();
  (async () => {
    while (window.__busy) {
      const start = performance.now();
      await invoke("plugin:path|resolve_directory", { directory: 15 });
      window.__tiny.push({ ms: performance.now() - start, at: performance.now() });
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();`;

// Each call's time, and the page's clock when it answered (null when the
// call does not reach the page).
async function timed(count, call) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    const at = await call();
    times.push({
      ms: performance.now() - start,
      at: typeof at === "number" ? at : null,
    });
    await sleep(20);
  }
  return times;
}

async function phase(session, load, count) {
  await session.execute(startScript, [load]);
  await sleep(load === "idle" ? 0 : 200);
  const window = await timed(count, () => session.windowRect());
  const script = await timed(count, () =>
    session.execute("return performance.now()"),
  );
  await session.execute("window.__busy = false");
  // The round under way finishes before the next phase starts.
  await sleep(load === "idle" ? 100 : 4000);
  const page = await session.execute(
    "return { rounds: window.__rounds, tiny: window.__tiny }",
  );
  return { window, script, ...page };
}

const over = (values) => values.filter((v) => v > goalMs).length;

// The calls made while a round was under way. The window's answers carry no
// page time: they count by the order of the phase, as run while rounds ran.
const duringRounds = (calls, rounds) =>
  calls.filter(
    ({ at }) =>
      at === null || rounds.some((r) => at >= r.start && at <= r.end + 1),
  );

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    100,
    "node bench/fs_read_responsiveness.mjs",
  );
  await withProgram(10 * 60000, async (session, home) => {
    const folder = dataFolder(home);
    writeFileSync(join(folder, "big.bin"), Buffer.alloc(size, 0x61));

    const phases = {
      idle: await phase(session, "idle", runs),
      "fs reads": await phase(session, "fs", runs),
      "scheme GETs (floor)": await phase(session, "scheme", runs),
    };
    if (phases["fs reads"].rounds.some((r) => r.bytes !== size)) {
      throw new Error("a read answered the wrong number of bytes");
    }

    console.log(
      `the window's answers while the fs service reads 32 MiB for the page, ${runs} calls of each kind per phase`,
    );
    console.log(
      `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
        .map((l) => l.toFixed(2))
        .join(" ")}`,
    );
    for (const [name, figures] of Object.entries(phases)) {
      console.log(`${name}:`);
      for (const kind of ["window", "script", "tiny"]) {
        const values = figures[kind].map((c) => c.ms);
        console.log(
          `  ${kind.padEnd(7)} ${summary(values).text}, over ${goalMs} ms: ${over(values)}`,
        );
        if (figures.rounds.length > 0 && kind !== "window") {
          const during = duringRounds(figures[kind], figures.rounds).map(
            (c) => c.ms,
          );
          if (during.length > 0) {
            console.log(
              `    while 32 MiB moved: ${summary(during).text}, over ${goalMs} ms: ${over(during)}`,
            );
          }
        }
      }
      if (figures.rounds.length > 0) {
        console.log(
          `  32 MiB into the page: ${summary(figures.rounds.map((r) => r.end - r.start)).text}`,
        );
      }
    }
    const reads = phases["fs reads"];
    const met = [
      ...reads.window,
      ...duringRounds(reads.script, reads.rounds),
    ].every((c) => c.ms <= goalMs);
    console.log(
      `goal: the window, and script calls while a read ran, within ${goalMs} ms: ${met ? "met" : "NOT met"}`,
    );
  });
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
