// A 64 MiB answer of a loopback server streamed to the page through the http
// service of the real program, against the cheapest way the same web view
// takes as many bytes from the program. Not a test: it prints figures.
// Usage: node bench/http_stream.mjs [--runs N]   (after scripts/build)
//
// What is timed, inside the page with performance.now():
// - the stream: from the fetch call to the last byte of the body, as the
//   page's httpFetch wrapper makes its calls: fetch, fetch_send, then
//   fetch_read_body with a channel whose messages are copied, in the order of
//   their indexes, into one buffer of the body's size.
// - the floor, taken in turns with the stream: one request's set-up plus
//   the transfer of 64 MiB through the page's own scheme, from GETs of the
//   page's own script read as bytes (the program serves no single asset that
//   large; the same floor as bench/bridge_roundtrip.mjs, read as bytes
//   rather than text).
// Beside the times, the growth of the program's resident memory over the
// stream, sampled every 10 ms: the body must flow through, not pile up.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg } from "node:os";
import { ms, pageCaller, spread, withProgram } from "./lib/program_run.mjs";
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
  const bridge = window.__SHELL_BRIDGE__;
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

const pageScriptScript = `
  const done = arguments[arguments.length - 1];
  const script = document.querySelector('script[src*="/assets/index-"]');
  if (!script) done({ error: "the page has no /assets/index-*.js script" });
  else fetch(script.src, { cache: "no-store" })
    .then((response) => response.arrayBuffer())
    .then((bytes) => done({ url: script.src, bytes: bytes.byteLength }),
          (failure) => done({ error: String(failure) }));`;

const floorScript = `
  const done = arguments[arguments.length - 1];
  const [url, count] = arguments;
  (async () => {
    let setUp = 0;
    let transfer = 0;
    for (let i = 0; i < count; i++) {
      const sent = performance.now();
      const response = await fetch(url, { cache: "no-store" });
      const headers = performance.now();
      await response.arrayBuffer();
      setUp += headers - sent;
      transfer += performance.now() - headers;
    }
    return { setUp: setUp / count, transfer };
  })().then(done, (failure) => done({ error: String(failure) }));`;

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

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    5,
    "node bench/http_stream.mjs",
  );
  // Started before the program, so that the first request finds it.
  const server = await startServer(patternedBody());
  await withProgram(
    wholeRunDeadlineMs,
    async (session) => {
      await session.request("POST", "/timeouts", { script: callDeadlineMs });
      const url = `http://${address}:8000/bench/body`;

      const script = await inPage(session, "page script", pageScriptScript, []);
      const count = Math.ceil(size / script.bytes);
      const scaled = (took) => (took * size) / (count * script.bytes);
      const floorOnce = async () => {
        const { setUp, transfer } = await inPage(
          session,
          "floor",
          floorScript,
          [script.url, count],
        );
        return setUp + scaled(transfer);
      };
      // Taken in turns, so that both see the same load of a shared machine.
      await streamOnce(session, url);
      await floorOnce();
      const streams = [];
      const floors = [];
      for (let i = 0; i < runs; i++) {
        streams.push(await streamOnce(session, url));
        floors.push(await floorOnce());
      }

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
        `  floor      ${ms(median(floors))}  (${spread(floors)}; set-up plus ${count} GETs ` +
          `of ${new URL(script.url).pathname}, ${script.bytes} bytes each, scaled)`,
      );
      console.log(
        `  ratio      ${ratio.toFixed(2)}x  ${ratio <= target ? "within" : "NOT within"} ${target}x`,
      );
      console.log(
        `  memory     the program grew by at most ` +
          `${Math.max(...streams.map((s) => s.growthMiB)).toFixed(1)} MiB resident during a stream ` +
          `(median ${median(streams.map((s) => s.growthMiB)).toFixed(1)} MiB)`,
      );
    },
    {
      env: { NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" },
      cleanUp: () => new Promise((resolve) => server.close(resolve)),
    },
  );
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
