// Time from a write to a watched show file to its event in the page, against
// the floor of the same system's own notice of the write. Not a test: it
// prints figures.
// Usage: node bench/fs_watch_latency.mjs [--runs N]   (after scripts/build)
//
// What is timed, as wall-clock epoch milliseconds on both sides (this
// process's performance.timeOrigin + now(), the page's likewise):
// - the watch: from just before this process writes the file in place to
//   the page's channel callback receiving the first event of that write.
// - the floor: the same writes, timed to this process's own file watch
//   (node's fs.watch, inotify on the same file) reporting them, in a phase of
//   their own in which this process does nothing else. It is what the
//   kernel's notice costs, with no program in between.
// - for scale: a tiny page-to-native round trip, timed inside the page.
import { watch, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { sleep, waitFor } from "../tests/e2e/harness.mjs";
import { parseRuns } from "./lib/run_count.mjs";
import {
  dataFolder,
  invokeScript,
  summary,
  withProgram,
} from "./lib/program_run.mjs";

const goalMs = 50;
const now = () => performance.timeOrigin + performance.now();

const listenScript = `
  window.__arrivals = [];
  return window.__connectorBridge.transformCallback((m) => {
    if (m.message) window.__arrivals.push(performance.timeOrigin + performance.now());
  }, false);`;

const roundTripScript = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    for (let i = 0; i < arguments[0]; i++) {
      const start = performance.now();
      await window.__connectorBridge.invoke("plugin:path|resolve_directory", { directory: 15 });
      times.push(performance.now() - start);
    }
    return times;
  })().then(done, (e) => done({ error: String(e) }));`;

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    40,
    "node bench/fs_watch_latency.mjs",
  );
  await withProgram(10 * 60000, async (session, home) => {
    const folder = dataFolder(home);
    const show = join(folder, "show.qorv");
    writeFileSync(show, "cue 0");

    const channel = await session.execute(listenScript);
    const watched = await session.executeAsync(invokeScript(), [
      "plugin:fs|watch",
      {
        paths: [show],
        options: { recursive: false, delayMs: null },
        onEvent: `__CHANNEL__:${channel}`,
      },
    ]);
    if (watched.err) throw new Error(`watch refused: ${watched.err}`);

    const floors = [];
    {
      let arrival = null;
      const floorWatch = watch(show, () => {
        arrival ??= now();
      });
      for (let i = 0; i <= runs; i++) {
        arrival = null;
        await sleep(50);
        const written = now();
        writeFileSync(show, `floor ${i}`);
        await waitFor(() => arrival !== null, {
          interval: 1,
          what: "the floor's own notice",
        });
        if (i > 0) floors.push(arrival - written);
      }
      floorWatch.close();
    }

    // The page's clock against ours, bracketed by one script call.
    const before = now();
    const pageNow = await session.execute(
      "return performance.timeOrigin + performance.now()",
    );
    const after = now();

    const latencies = [];
    for (let i = 1; i <= runs + 1; i++) {
      await session.execute("window.__arrivals = []");
      await sleep(50);
      const written = now();
      writeFileSync(show, `cue ${i}`);
      const arrivals = await waitFor(
        async () => {
          const list = await session.execute("return window.__arrivals");
          return list.length > 0 && list;
        },
        { interval: 5, what: `the event of write ${i}` },
      );
      // The first write warms both paths up.
      if (i === 1) continue;
      latencies.push(arrivals[0] - written);
    }
    const roundTrips = await session.executeAsync(roundTripScript, [50]);

    const watchFigures = summary(latencies);
    console.log(
      `write to the watched show file -> event on the page, ${runs} writes in place`,
    );
    console.log(
      `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
        .map((l) => l.toFixed(2))
        .join(" ")}`,
    );
    console.log(
      `clocks: the page's reading fell ${
        pageNow >= before - 1 && pageNow <= after + 1 ? "within" : "OUTSIDE"
      } this process's bracket of ${(after - before).toFixed(1)} ms`,
    );
    console.log(`  watch to page      ${watchFigures.text}`);
    console.log(`  floor (own inotify) ${summary(floors).text}`);
    console.log(`  tiny round trip    ${summary(roundTrips).text}`);
    console.log(
      `  goal: median under ${goalMs} ms: ${watchFigures.median < goalMs ? "met" : "NOT met"}`,
    );
  });
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
