// write_file through the page bridge against a floor doing the same work in
// the same run, and how long the window goes unanswered meanwhile. Not a
// test: it prints figures.
// Usage: node bench/write_file.mjs [--runs N]   (after scripts/build)
//
// What is timed, inside the page with performance.now(), at 1 MiB and 32 MiB
// of show file as the page writes one (JSON.stringify(show, null, 2): a quote
// or a line break every few characters, each escaped again in the call's
// JSON):
// - write_file: from invoke("write_file", { path, content }) to the resolved
//   promise; the file is replaced on disk and synced.
// - the floor: a fetch POST of the same text to a loopback server of this
//   benchmark, which writes the bytes to a file beside the show file and
//   syncs it before it answers. Beside it: the show file lies in the
//   program's home under the temporary folder, which is often in memory,
//   where syncing costs nothing; a floor on disk then made write_file look
//   nearer its floor than it is, most of all at 1 MiB, where syncing is
//   most of the floor.
// The two alternate, one of each per round, after one round not counted.
// Meanwhile the driver asks the window for its size and place every 20 ms
// (answered by the program's event loop without the page), and the page makes
// a tiny native call ("plugin:path|resolve_directory") every 20 ms; the
// longest window answer that overlapped a write_file call is the window's
// longest stall. The tiny calls also wait on the page's own script thread,
// busy with the 32 MiB text in both ways; each longest wait is printed beside
// the longest that overlapped a floor POST.
import { closeSync, fsyncSync, openSync, writeSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { sleep } from "../tests/e2e/harness.mjs";
import { median } from "./lib/report.mjs";
import { dataFolder, ms, summary, withProgram } from "./lib/program_run.mjs";
import { parseRuns } from "./lib/run_count.mjs";

const MiB = 1024 * 1024;
const sizes = [1 * MiB, 32 * MiB];
const target = 1.2;
const stallGoalMs = 50;
const wholeRunDeadlineMs = 15 * 60000;

// The loopback floor: each POST's body written to server.floorPath as it
// arrives, synced, then answered.
function startFloorServer() {
  const server = createServer((request, response) => {
    const cors = { "Access-Control-Allow-Origin": "*" };
    if (request.method !== "POST") {
      response.writeHead(204, {
        ...cors,
        "Access-Control-Allow-Methods": "POST",
        "Access-Control-Allow-Headers": "Content-Type",
      });
      response.end();
      return;
    }
    if (request.url === "/done") {
      server.pageDone = true;
      request.resume();
      response.writeHead(204, cors);
      response.end();
      return;
    }
    const fd = openSync(server.floorPath, "w");
    let bytes = 0;
    request.on("data", (chunk) => {
      bytes += writeSync(fd, chunk);
    });
    request.on("end", () => {
      fsyncSync(fd);
      closeSync(fd);
      response.writeHead(200, { ...cors, "Content-Type": "text/plain" });
      response.end(String(bytes));
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve(server)),
  );
}

// arguments: size, rounds, the floor's URL, the path write_file writes.
const startScript = `
  const [size, rounds, floorUrl, path] = arguments;
  const invoke = window.__connectorBridge.invoke;
  // A show of cues, indented as the page writes it, cut to size.
  const cue = (n) => ({ id: n, name: "Cue " + n, target: "Stage/Left " + (n % 12), level: n % 100, fade: 3.5, follow: n % 3 === 0, notes: "" });
  const cues = [];
  let content = "";
  while (content.length < size) {
    const more = Math.max(1000, cues.length);
    for (let i = 0; i < more; i++) cues.push(cue(cues.length));
    content = JSON.stringify({ version: 3, name: "Main.Show", cues }, null, 2);
  }
  content = content.slice(0, size);
  const state = (window.__bench = { done: false, error: null, writes: [], posts: [], tiny: [], spans: [] });
  (async () => {
    try {
      for (let round = 0; round <= rounds; round++) {
        let start = performance.now();
        const writeFrom = Date.now();
        await invoke("write_file", { path, content });
        const write = performance.now() - start;
        state.spans.push({ kind: "write_file", from: writeFrom, to: Date.now() });
        start = performance.now();
        const postFrom = Date.now();
        const response = await fetch(floorUrl, { method: "POST", body: content });
        const written = Number(await response.text());
        const post = performance.now() - start;
        state.spans.push({ kind: "floor", from: postFrom, to: Date.now() });
        if (written !== size) throw new Error("the floor wrote " + written + " bytes");
        if (round > 0) {
          state.writes.push(write);
          state.posts.push(post);
        }
      }
    } catch (error) {
      state.error = String(error);
    }
    state.done = true;
    fetch(floorUrl + "done", { method: "POST", body: "" });
  })();
  (async () => {
    while (!state.done) {
      const start = performance.now();
      const from = Date.now();
      await invoke("plugin:path|resolve_directory", { directory: 15 });
      state.tiny.push({ ms: performance.now() - start, from, to: Date.now() });
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();`;

// The driver asks only the window while the page works, so that nothing it
// asks waits on the page's script thread; the page tells the floor server
// when it is done.
async function measure(session, server, size, rounds, floorUrl, path) {
  server.pageDone = false;
  await session.execute(startScript, [size, rounds, floorUrl, path]);
  const window = [];
  while (!server.pageDone) {
    const start = performance.now();
    const from = Date.now();
    await session.windowRect();
    window.push({ ms: performance.now() - start, from, to: Date.now() });
    await sleep(20);
  }
  const page = await session.execute("return window.__bench");
  if (page.error) throw new Error(`${size / MiB} MiB: ${page.error}`);
  return { ...page, window };
}

async function main() {
  const runs = parseRuns(process.argv.slice(2), 5, "node bench/write_file.mjs");
  const server = await startFloorServer();
  const floorUrl = `http://127.0.0.1:${server.address().port}/`;
  try {
    await withProgram(
      wholeRunDeadlineMs,
      async (session, home) => {
        const path = join(dataFolder(home), "show.qorv");
        server.floorPath = join(dataFolder(home), "floor.qorv");
        console.log(
          `write_file against a loopback POST that writes and syncs the same bytes, median of ${runs} rounds`,
        );
        console.log(
          `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
            .map((l) => l.toFixed(2))
            .join(" ")}`,
        );
        let met = true;
        for (const size of sizes) {
          const figures = await measure(
            session,
            server,
            size,
            runs,
            floorUrl,
            path,
          );
          const write = median(figures.writes);
          const floor = median(figures.posts);
          const ratio = write / floor;
          // Which waits began during a write_file call and which during a floor POST:
          // a stall the floor has too is the machine's, not the bridge's.
          const during = (calls, kind) =>
            calls
              .filter((c) =>
                figures.spans.some(
                  (s) => s.kind === kind && c.from >= s.from && c.from <= s.to,
                ),
              )
              .map((c) => c.ms);
          const longest = (values) => (values.length ? Math.max(...values) : 0);
          const windowStall = longest(during(figures.window, "write_file"));
          const tinyStall = longest(during(figures.tiny, "write_file"));
          met &&= ratio <= target && windowStall <= stallGoalMs;
          console.log(`${size / MiB} MiB:`);
          console.log(`  write_file          ${summary(figures.writes).text}`);
          console.log(`  POST+write+fsync    ${summary(figures.posts).text}`);
          console.log(
            `  ratio               ${ratio.toFixed(2)}x (target ${target}x)`,
          );
          console.log(
            `  window answers      ${summary(figures.window.map((c) => c.ms)).text}`,
          );
          console.log(
            `  tiny native calls   ${summary(figures.tiny.map((c) => c.ms)).text}`,
          );
          console.log(
            `  longest window answer  ${ms(windowStall)} during write_file (goal ${stallGoalMs} ms), ${ms(longest(during(figures.window, "floor")))} during the floor`,
          );
          console.log(
            `  longest tiny call      ${ms(tinyStall)} during write_file, ${ms(longest(during(figures.tiny, "floor")))} during the floor`,
          );
        }
        console.log(`goal: ${met ? "met" : "NOT met"}`);
      },
      { cleanUp: async () => server.close() },
    );
  } finally {
    server.close();
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
