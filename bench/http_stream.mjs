// A 64 MiB answer of a loopback server streamed to the page through the http
// service of the real program, against a bare web view fetching the same
// answer from the same server itself. Not a test: it prints figures.
// Usage: node bench/http_stream.mjs [--runs N]   (after scripts/build)
//
// What is timed, inside each page with performance.now(), in turns so that
// both see the same load of a shared machine:
// - the stream: from the fetch call to the last byte of the body, as the
//   page's httpFetch wrapper makes its calls: fetch, fetch_send, then
//   fetch_read_body with a channel whose messages are copied, in the order of
//   their indexes, into one buffer of the body's size.
// - the floor: one fetch of the same URL by the page of the bare window of
//   bench/bare_window.cpp (the same engine and settings, nothing of the
//   program in between), from the call to the whole body as bytes.
// Beside the times, the growth of the program's resident memory over the
// stream, sampled every 10 ms: the body must flow through, not pile up.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import {
  ms,
  pageCaller,
  spread,
  withProgramAndBareWindow,
} from "./lib/program_run.mjs";
import { median } from "./lib/report.mjs";
import { parseRuns } from "./lib/run_count.mjs";

const MiB = 1024 * 1024;
const size = 64 * MiB;
const target = 1.2;
// A loopback address of its own, so the benchmark runs beside the tests.
const address = "127.88.0.9";
const callDeadlineMs = 120000;
const wholeRunDeadlineMs = 15 * 60000;

function patternedBody() {
  const body = Buffer.alloc(size);
  for (let i = 0; i < size; i++) body[i] = (i * 7) % 251;
  return body;
}

async function startServer(body) {
  const server = createServer((request, response) => {
    request.resume();
    response
      .writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Length": body.length,
        // The bare window's page fetches it from its own origin.
        "Access-Control-Allow-Origin": "*",
      })
      .end(body);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(8000, address, resolve);
  });
  return server;
}

const streamScript = `
  const done = arguments[arguments.length - 1];
  const [url, size] = arguments;
  const bridge = window.__connectorBridge;
  (async () => {
    const start = performance.now();
    const rid = await bridge.invoke("plugin:http|fetch", {
      clientConfig: { method: "GET", url, headers: [], data: null },
    });
    const head = await bridge.invoke("plugin:http|fetch_send", { rid });
    const headAt = performance.now() - start;
    const body = new Uint8Array(size);
    const held = [];
    let next = 0;
    let at = 0;
    let messages = 0;
    let largest = 0;
    await new Promise((resolve, reject) => {
      let end = null;
      const take = (bytes) => {
        body.set(bytes.subarray(0, -1), at);
        at += bytes.length - 1;
      };
      const id = bridge.transformCallback((message) => {
        if (message.end) end = message.index;
        else held[message.index] = new Uint8Array(message.message);
        while (held[next]) {
          const bytes = held[next];
          held[next] = undefined;
          messages += 1;
          largest = Math.max(largest, bytes.length - 1);
          if (bytes.at(-1) === 0) take(bytes);
          next += 1;
        }
        if (end !== null && next === end) resolve();
      });
      bridge
        .invoke("plugin:http|fetch_read_body", {
          rid: head.rid,
          streamChannel: "__CHANNEL__:" + id,
        })
        .catch(reject);
    });
    const ms = performance.now() - start;
    let wrong = -1;
    for (let i = 0; i < size; i += 4093) {
      if (body[i] !== (i * 7) % 251) {
        wrong = i;
        break;
      }
    }
    return { ms, headAt, length: at, wrong, messages, largest };
  })().then(done, (failure) => done({ error: String(failure) }));`;

const floorScript = `
  const done = arguments[arguments.length - 1];
  const [url, size] = arguments;
  const start = performance.now();
  fetch(url, { cache: "no-store" })
    .then((response) => response.arrayBuffer())
    .then((bytes) => {
      const ms = performance.now() - start;
      const body = new Uint8Array(bytes);
      let wrong = -1;
      for (let i = 0; i < size; i += 4093) {
        if (body[i] !== (i * 7) % 251) {
          wrong = i;
          break;
        }
      }
      done({ ms, length: body.length, wrong });
    }, (failure) => done({ error: String(failure) }));`;

const barePage =
  "<!doctype html><title>Bare window</title><p>A bare page for the floor.</p>\n";

const inPage = pageCaller(callDeadlineMs);

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmRSS:\s+(\d+) kB$/m)[1]);
}

// The stream once, with the program's resident memory sampled meanwhile.
async function streamOnce(session, url) {
  const pid = session.pid();
  const before = residentKiB(pid);
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, residentKiB(pid));
  }, 10);
  try {
    const result = await inPage(session, "stream", streamScript, [url, size]);
    if (result.length !== size || result.wrong !== -1) {
      throw new Error(
        `the body came back with ${result.length} bytes, first wrong byte at ${result.wrong}`,
      );
    }
    return { ...result, growthMiB: (peak - before) / 1024 };
  } finally {
    clearInterval(sampler);
  }
}

async function floorOnce(session, url) {
  const result = await inPage(session, "floor", floorScript, [url, size]);
  if (result.length !== size || result.wrong !== -1) {
    throw new Error(
      `the floor's body came back with ${result.length} bytes, first wrong byte at ${result.wrong}`,
    );
  }
  return result.ms;
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    5,
    "node bench/http_stream.mjs",
  );
  // Started before the program, so that the first request finds it.
  const server = await startServer(patternedBody());
  const page = mkdtempSync(join(tmpdir(), "http-stream-"));
  writeFileSync(join(page, "index.html"), barePage);
  const env = { NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" };
  await withProgramAndBareWindow(
    {
      deadlineMs: wholeRunDeadlineMs,
      callDeadlineMs,
      pageDir: page,
      env,
      cleanUp: async () => {
        await new Promise((resolve) => server.close(resolve));
        rmSync(page, { recursive: true, force: true });
      },
    },
    async (program, floor) => {
      const url = `http://${address}:8000/bench/body`;
      await streamOnce(program, url);
      await floorOnce(floor, url);
      const streams = [];
      const floors = [];
      for (let i = 0; i < runs; i++) {
        streams.push(await streamOnce(program, url));
        floors.push(await floorOnce(floor, url));
      }
      report(streams, floors, runs);
    },
  );
}

function report(streams, floors, runs) {
  const times = streams.map((s) => s.ms);
  const ratio = median(times) / median(floors);
  console.log(
    `a ${size / MiB} MiB answer streamed to the page, median of ${runs} runs after one warm-up`,
  );
  console.log(
    `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  console.log(
    `  stream     ${ms(median(times))}  (${spread(times)}; head after ` +
      `${ms(median(streams.map((s) => s.headAt)))}; ${streams[0].messages} messages, ` +
      `largest ${(streams[0].largest / MiB).toFixed(2)} MiB)`,
  );
  console.log(
    `  floor      ${ms(median(floors))}  (${spread(floors)}; one fetch of the same URL ` +
      "in a bare window)",
  );
  console.log(
    `  ratio      ${ratio.toFixed(2)}x  ${ratio <= target ? "within" : "NOT within"} ${target}x`,
  );
  console.log(
    `  memory     the program grew by at most ` +
      `${Math.max(...streams.map((s) => s.growthMiB)).toFixed(1)} MiB resident during a stream ` +
      `(median ${median(streams.map((s) => s.growthMiB)).toFixed(1)} MiB)`,
  );
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
