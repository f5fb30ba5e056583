// How long small calls wait while a large call arrives. Not a test: it
// prints figures. Usage: node bench/call_waits.mjs [--runs N]  (after scripts/build)
//
// In the page: one write_file of 256 MiB of text (a call body of 256 MiB of
// JSON, read, decoded and written by the program), and from the moment it
// is sent, every 50 ms one small call in turn: plugin:path|basename,
// read_file of a small file, plugin:store|load. Each small call is timed in
// the page from invoke to its settled promise; printed are the waits of the
// small calls sent while the large call was under way, beside the same small
// calls' waits with nothing else under way, and how long the large call took.
import { writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { sleep } from "../tests/e2e/harness.mjs";
import { dataFolder, ms, summary, withProgram } from "./lib/program_run.mjs";
import { parseRuns } from "./lib/run_count.mjs";

const MiB = 1024 * 1024;
const largeSize = Number(process.env.LARGE_MIB ?? 256) * MiB;
const goalMs = 1000;
const wholeRunDeadlineMs = 15 * 60000;

// arguments: the large call's size, the folder it writes to, the small file.
const startScript = `
  const [size, folder, small] = arguments;
  const invoke = window.__connectorBridge.invoke;
  const state = (window.__bench = { done: false, error: null, large: null, small: [] });
  const smallCalls = [
    ["plugin:path|basename", { path: "/shows/Main.Show.qorv" }],
    ["read_file", { path: small }],
    ["plugin:store|load", { path: "settings.json" }],
  ];
  const text = "cue 1 go\\n".repeat(Math.ceil(size / 9)).slice(0, size);
  let under = false;
  (async () => {
    try {
      // Alone first, then while the large call is under way.
      for (let n = 0; n < 30; n++) {
        const [cmd, args] = smallCalls[n % smallCalls.length];
        const start = performance.now();
        await invoke(cmd, args);
        state.small.push({ cmd, ms: performance.now() - start, during: false });
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const start = performance.now();
      under = true;
      const large = invoke("write_file", { path: folder + "/large.txt", content: text }).then(
        () => { under = false; state.large = performance.now() - start; },
      );
      const sent = performance.now() - start;
      state.pageHeld = 0;
      (async () => {
        while (under) {
          const before = performance.now();
          await new Promise((resolve) => setTimeout(resolve, 10));
          state.pageHeld = Math.max(state.pageHeld, performance.now() - before - 10);
        }
      })();
      for (let n = 0; under; n++) {
        const [cmd, args] = smallCalls[n % smallCalls.length];
        const from = performance.now();
        invoke(cmd, args).then(() =>
          state.small.push({ cmd, ms: performance.now() - from, during: true }));
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await large;
      state.sent = sent;
      await new Promise((resolve) => setTimeout(resolve, 500));
    } catch (error) {
      state.error = String(error);
    }
    state.done = true;
  })();`;

async function main() {
  const runs = parseRuns(process.argv.slice(2), 3, "node bench/call_waits.mjs");
  console.log(
    `Small calls while a ${largeSize / MiB} MiB write_file call arrives, ${runs} runs`,
  );
  console.log(
    `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  let met = true;
  let small = null;
  await withProgram(wholeRunDeadlineMs, async (session, home) => {
    const folder = dataFolder(home);
    small = join(folder, "small.txt");
    writeFileSync(small, "a small file\n");
    for (let run = 0; run < runs; run++) {
      await session.execute(startScript, [largeSize, folder, small]);
      let page;
      do {
        await sleep(100);
        page = await session.execute("return window.__bench");
      } while (!page.done);
      if (page.error) throw new Error(page.error);
      console.log(
        `run ${run + 1}: the large call took ${ms(page.large)} (the page spent ${ms(page.sent)} sending it); ` +
          `the page's script thread was held up to ${ms(page.pageHeld)} after it`,
      );
      for (const cmd of [
        "plugin:path|basename",
        "read_file",
        "plugin:store|load",
      ]) {
        const waits = (during) =>
          page.small
            .filter((c) => c.cmd === cmd && c.during === during)
            .map((c) => c.ms);
        const under = waits(true);
        const longest = under.length ? Math.max(...under) : 0;
        met &&= longest <= goalMs;
        console.log(
          `  ${cmd.padEnd(22)} while it arrives: ${under.length ? summary(under).text : "none sent"}; alone: ${summary(waits(false)).text}`,
        );
      }
    }
  });
  console.log(
    `goal (every small call within ${goalMs} ms): ${met ? "met" : "NOT met"}`,
  );
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
