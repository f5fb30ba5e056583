// A check of a large show file through the page, as the operator starts it,
// against curl POSTing the same file to the same loopback server. Not a
// test: it prints figures.
// Usage: node bench/large_show_check.mjs [--runs N]   (after scripts/build;
// the server listens on port 8000 of a loopback address, so run it where no
// other program binds that: unshare -n sh -c 'ip link set lo up && node ...')
//
// For each size (20 MiB and 100 MiB of show-like text) the program starts
// with its settings naming the show and the server; after its own check at
// start, each round clicks Check and times the click to the log's verdict,
// the server checking that every byte arrived. The peak resident memory of
// the program (VmHWM, reset before each round through clear_refs) and of its
// web processes is read after each round. The floor: curl --data-binary of
// the file to the same server, its time and peak from /usr/bin/time.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { sleep } from "../tests/e2e/harness.mjs";
import { pageView } from "../tests/e2e/page-view.mjs";
import { processTree } from "./lib/processes.mjs";
import { dataFolder, ms, withProgram } from "./lib/program_run.mjs";
import { median } from "./lib/report.mjs";
import { parseRuns } from "./lib/run_count.mjs";

const MiB = 1024 * 1024;
const sizes = [20 * MiB, 100 * MiB];
const peakGoalMiB = 400;
const address = "127.88.0.16";
const checkPath = "/gamecontrol/qorv/check";
const wholeRunDeadlineMs = 30 * 60000;
const verdictWaitMs = 120000;
const inSync = "Show is in sync with Brevindel";

// Show-like text: JSON lines of cues, printable ASCII.
function showText(size) {
  const line = (n) =>
    `{"cue": ${n}, "name": "Cue ${n}", "level": ${n % 100}, "fade": 3.5},\n`;
  const parts = [];
  let length = 0;
  for (let n = 0; length < size; n++) {
    parts.push(line(n));
    length += parts.at(-1).length;
  }
  return parts.join("").slice(0, size);
}

// Answers every check in sync once the body has arrived, and notes whether
// it was the show, byte for byte.
function startServer() {
  const server = createServer((request, response) => {
    const hash = createHash("sha256");
    let length = 0;
    request.on("data", (chunk) => {
      hash.update(chunk);
      length += chunk.length;
    });
    request.on("end", () => {
      server.received.push({ length, digest: hash.digest("hex") });
      response
        .writeHead(200, { "Content-Type": "application/json" })
        .end('{"status": "ok"}');
    });
  });
  server.received = [];
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(8000, address, () => resolve(server));
  });
}

const status = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return "";
  }
};
const peakKiB = (pid) =>
  Number(status(pid).match(/^VmHWM:\s+(\d+)/m)?.[1] ?? 0);
function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
  } catch {
    // gone, or not ours to reset: its peak then counts from its start
  }
}

function programProcesses(session) {
  const tree = processTree(session.driver.pid);
  return {
    program: tree.filter((p) => p.name === "brevindel-connector"),
    web: tree.filter(
      (p) => p.name.startsWith("WebKit") && p.name !== "WebKitWebDriver",
    ),
  };
}

async function verdict(view, what) {
  const deadline = performance.now() + verdictWaitMs;
  while (performance.now() < deadline) {
    const lines = await view.logLines();
    const last = lines.at(-1);
    if (last && last !== "Checking with Brevindel...") return last;
    await sleep(20);
  }
  throw new Error(`${what}: no verdict within ${verdictWaitMs} ms`);
}

// Run apart from this process's event loop, which serves the request.
function curlFloor(file) {
  const start = performance.now();
  const run = spawn(
    "/usr/bin/time",
    [
      "-f",
      "%M",
      "curl",
      "-s",
      "-o",
      "/dev/null",
      "--noproxy",
      "*",
      "-H",
      "Content-Type: text/plain;charset=UTF-8",
      "--data-binary",
      `@${file}`,
      `http://${address}:8000${checkPath}`,
    ],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let errors = "";
  run.stderr.on("data", (chunk) => (errors += chunk));
  return new Promise((resolve, reject) => {
    run.on("close", (code) => {
      const elapsed = performance.now() - start;
      if (code !== 0) reject(new Error(`curl failed: ${errors}`));
      else
        resolve({
          ms: elapsed,
          peakKiB: Number(errors.trim().split("\n").at(-1)),
        });
    });
  });
}

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

async function measure(size, runs, server) {
  const text = showText(size);
  const expected = {
    length: Buffer.byteLength(text),
    digest: createHash("sha256").update(text).digest("hex"),
  };
  const rounds = [];
  await withProgram(
    wholeRunDeadlineMs,
    async (session) => {
      const view = pageView(session);
      // The check at start is the first; the rounds follow it.
      await verdict(view, "the check at start");
      for (let round = 0; round < runs; round++) {
        await view.click("Clear");
        const processes = programProcesses(session);
        for (const p of [...processes.program, ...processes.web])
          resetPeak(p.pid);
        server.received.length = 0;
        const start = performance.now();
        await view.click("Check");
        const said = await verdict(view, `round ${round + 1}`);
        const elapsed = performance.now() - start;
        const got = server.received.at(-1);
        const whole =
          got?.length === expected.length && got?.digest === expected.digest;
        rounds.push({
          ms: elapsed,
          said,
          whole,
          programKiB: Math.max(...processes.program.map((p) => peakKiB(p.pid))),
          webKiB: processes.web.reduce((n, p) => n + peakKiB(p.pid), 0),
        });
      }
    },
    {
      env: { NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" },
      prepare: (home) => {
        const folder = join(home.home, "shows");
        mkdirSync(folder, { recursive: true });
        const show = join(folder, "Main.Show.qorv");
        writeFileSync(show, text);
        writeFileSync(
          join(dataFolder(home), "settings.json"),
          JSON.stringify({ brevindel: address, qorv: show }),
        );
        rounds.file = show;
      },
    },
  );
  const floors = [];
  // The file went with the program's home: the floor posts a copy.
  const copy = join("/var/tmp", `large-show-${process.pid}.qorv`);
  writeFileSync(copy, text);
  try {
    for (let round = 0; round < runs; round++) {
      server.received.length = 0;
      const floor = await curlFloor(copy);
      floor.whole = server.received.at(-1)?.digest === expected.digest;
      floors.push(floor);
    }
  } finally {
    rmSync(copy, { force: true });
  }
  return { rounds, floors };
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    3,
    "node bench/large_show_check.mjs",
  );
  const server = await startServer();
  console.log(
    `Check of a large show through the page against curl POSTing the same file, median of ${runs} rounds`,
  );
  console.log(
    `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  let met = true;
  try {
    for (const size of sizes) {
      const { rounds, floors } = await measure(size, runs, server);
      const program = median(rounds.map((r) => r.programKiB));
      const allWhole = rounds.every((r) => r.whole && r.said === inSync);
      if (size === 20 * MiB)
        met &&=
          allWhole &&
          Math.max(...rounds.map((r) => r.programKiB)) < peakGoalMiB * 1024;
      console.log(`${size / MiB} MiB show:`);
      console.log(
        `  check     ${ms(median(rounds.map((r) => r.ms)))} (${rounds.map((r) => ms(r.ms)).join(", ")}), ` +
          `program peak ${mib(program)} (max ${mib(Math.max(...rounds.map((r) => r.programKiB)))}), ` +
          `web processes' peaks ${mib(median(rounds.map((r) => r.webKiB)))}`,
      );
      console.log(
        `            verdicts: ${[...new Set(rounds.map((r) => r.said))].join(" / ")}; ` +
          `server received the show whole: ${rounds.every((r) => r.whole) ? "every round" : "NOT every round"}`,
      );
      console.log(
        `  curl      ${ms(median(floors.map((f) => f.ms)))}, peak ${mib(median(floors.map((f) => f.peakKiB)))}` +
          `${floors.every((f) => f.whole) ? "" : " (NOT received whole)"}`,
      );
      console.log(
        `  ratio     ${(median(rounds.map((r) => r.ms)) / median(floors.map((f) => f.ms))).toFixed(1)}x the floor's time`,
      );
    }
    console.log(
      `goal (20 MiB checked whole, program peak under ${peakGoalMiB} MiB): ${met ? "met" : "NOT met"}`,
    );
  } finally {
    server.close();
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
