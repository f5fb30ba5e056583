// Whether the window keeps answering while the file-system service reads a
// 32 MiB file for the page, against the same calls with nothing running. Not
// a test: it prints figures.
// Usage: node bench/fs_read_responsiveness.mjs [--runs N]   (after scripts/build)
//
// What is timed:
// - a script call: the driver's execute of "return 1", timed here from
//   request to answer. It goes through the program's event loop to the page
//   and back, so a loop held up by a read shows in it.
// - a tiny page-to-native call ("plugin:path|resolve_directory"), timed in
//   the page, answered on the event loop.
// Both first with nothing else running (the floor), then while the page keeps
// one "plugin:fs|read_text_file" of the 32 MiB file in flight after another.
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { sleep } from "../tests/e2e/harness.mjs";
import { parseRuns } from "./lib/run_count.mjs";
import { summary, withProgram } from "./lib/program_run.mjs";

const identifier = "com.brevindelworks.qorv.installer.app";
const MiB = 1024 * 1024;
const goalMs = 50;

const startScript = `
  window.__reads = [];
  window.__tiny = [];
  window.__busy = { reading: arguments[0], calling: true };
  const invoke = window.__SHELL_BRIDGE__.invoke;
  (async () => {
    while (window.__busy.reading) {
      const start = performance.now();
      const bytes = await invoke("plugin:fs|read_text_file", { path: "big.bin", options: { baseDir: 15 } });
      window.__reads.push({ ms: performance.now() - start, bytes: bytes.byteLength });
    }
  })();
  (async () => {
    while (window.__busy.calling) {
      const start = performance.now();
      await invoke("plugin:path|resolve_directory", { directory: 15 });
      window.__tiny.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();`;

async function scriptCalls(session, count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await session.execute("return 1");
    times.push(performance.now() - start);
    await sleep(20);
  }
  return times;
}

async function phase(session, reading, count) {
  await session.execute(startScript, [reading]);
  // Let the first read get under way.
  await sleep(reading ? 100 : 0);
  const calls = await scriptCalls(session, count);
  await session.execute(
    "window.__busy.reading = false; window.__busy.calling = false;",
  );
  await sleep(reading ? 1500 : 100);
  const page = await session.execute(
    "return { reads: window.__reads, tiny: window.__tiny }",
  );
  return { calls, ...page };
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    60,
    "node bench/fs_read_responsiveness.mjs",
  );
  await withProgram(10 * 60000, async (session, home) => {
    const folder = join(home.env.XDG_DATA_HOME, identifier);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "big.bin"), Buffer.alloc(32 * MiB, 0x61));

    const idle = await phase(session, false, runs);
    const busy = await phase(session, true, runs);
    if (busy.reads.some((r) => r.bytes !== 32 * MiB)) {
      throw new Error("a read answered the wrong number of bytes");
    }

    console.log(
      `the window's answers while the fs service reads 32 MiB for the page, ${runs} script calls`,
    );
    console.log(
      `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
        .map((l) => l.toFixed(2))
        .join(" ")}`,
    );
    const during = summary(busy.calls);
    console.log(`  script call, idle (floor)      ${summary(idle.calls).text}`);
    console.log(`  script call, during the reads  ${during.text}`);
    console.log(`  tiny call, idle (floor)        ${summary(idle.tiny).text}`);
    console.log(`  tiny call, during the reads    ${summary(busy.tiny).text}`);
    console.log(
      `  32 MiB read_text_file          ${summary(busy.reads.map((r) => r.ms)).text}`,
    );
    console.log(
      `  goal: every script call during the reads within ${goalMs} ms: ${during.max <= goalMs ? "met" : "NOT met"}`,
    );
  });
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
