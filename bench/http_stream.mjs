// A 64 MiB answer of a loopback server fetched by the page through the http
// service of the real program, against a bare web view fetching the same
// answer from the same server itself. Not a test: it prints figures.
// Usage: node bench/http_stream.mjs [--runs N]   (after scripts/build)
//
// What is timed, inside each page with performance.now(), in turns (one of
// each per round, after one round not counted) so that both see the same
// load of a shared machine:
// - the program: what an operator waits for, from the call of the page's own
//   httpFetch wrapper (its source, bundled by the page's Vite) to the whole
//   body in the page's hands as one ArrayBuffer from response.arrayBuffer().
// - the floor: fetch of the same URL by the page of the bare window of
//   bench/bare_window.cpp (the same engine and settings, nothing of the
//   program in between), from the call to the whole body as one ArrayBuffer.
// After the timed rounds, one more program run with the page's fetch of each
// piece watched, for what a piece costs: from the native side's script that
// announces it to its bytes in the page, the time between two pieces, and
// the page's reassembly after the last one.
// Beside the times, the growth of the program's resident memory over the
// body, sampled every 10 ms: the body must flow through, not pile up.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { sourceDir } from "../tests/e2e/harness.mjs";
import { pageModuleExpression } from "./lib/page_module.mjs";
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
const protocol = JSON.parse(
  readFileSync(join(sourceDir, "shell/core/ipc/protocol.json"), "utf8"),
);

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

// Checks every 4093rd byte of the body against the server's pattern.
const checkBody = `
  const wrongByte = (body) => {
    for (let i = 0; i < body.length; i += 4093) {
      if (body[i] !== (i * 7) % 251) return i;
    }
    return -1;
  };`;

// With watch set, each piece's way into the page is timed: a piece written
// into the native side's script is timed over its decoding, a piece the page
// collects with a request over that request; the piece has arrived when
// either ends.
function programScript(pageModule) {
  return `
  const done = arguments[arguments.length - 1];
  const [url, watch] = arguments;
  ${checkBody}
  const page = ${pageModule};
  const pieces = [];
  const collectUrl = location.origin + ${JSON.stringify(protocol.call_path)} +
    encodeURIComponent(${JSON.stringify(protocol.channel_fetch_command)});
  const fetchAsIs = window.fetch;
  const decodeAsIs = Uint8Array.fromBase64;
  const restore = () => {
    window.fetch = fetchAsIs;
    Uint8Array.fromBase64 = decodeAsIs;
  };
  if (watch) {
    Uint8Array.fromBase64 = function (...args) {
      const piece = { asked: performance.now() };
      const bytes = decodeAsIs.apply(this, args);
      piece.had = performance.now();
      piece.length = bytes.length;
      pieces.push(piece);
      return bytes;
    };
    window.fetch = function (resource, init) {
      const answer = fetchAsIs.call(this, resource, init);
      if (resource !== collectUrl) return answer;
      const piece = { asked: performance.now() };
      pieces.push(piece);
      return answer.then((response) => {
        const bytes = response.arrayBuffer.bind(response);
        response.arrayBuffer = () =>
          bytes().then((buffer) => {
            piece.had = performance.now();
            piece.length = buffer.byteLength;
            return buffer;
          });
        return response;
      });
    };
  }
  (async () => {
    const start = performance.now();
    const response = await page.httpFetch(url);
    const headAt = performance.now();
    const body = new Uint8Array(await response.arrayBuffer());
    const end = performance.now();
    restore();
    return {
      ms: end - start,
      headMs: headAt - start,
      length: body.length,
      wrong: wrongByte(body),
      pieces: pieces.map((p) => ({
        asked: p.asked - start,
        had: p.had - start,
        length: p.length,
      })),
      endMs: end - start,
    };
  })().then(done, (failure) => {
    restore();
    done({ error: String(failure) });
  });`;
}

const floorScript = `
  const done = arguments[arguments.length - 1];
  const [url] = arguments;
  ${checkBody}
  const start = performance.now();
  fetch(url, { cache: "no-store" })
    .then((response) => response.arrayBuffer())
    .then((bytes) => {
      const ms = performance.now() - start;
      const body = new Uint8Array(bytes);
      done({ ms, length: body.length, wrong: wrongByte(body) });
    }, (failure) => done({ error: String(failure) }));`;

const barePage =
  "<!doctype html><title>Bare window</title><p>A bare page for the floor.</p>\n";

const inPage = pageCaller(callDeadlineMs);

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmRSS:\s+(\d+) kB$/m)[1]);
}

function wholeBodyOf(result, who) {
  if (result.length !== size || result.wrong !== -1) {
    throw new Error(
      `${who}'s body came back with ${result.length} bytes, first wrong byte at ${result.wrong}`,
    );
  }
  return result;
}

// The program's fetch once, with its resident memory sampled meanwhile.
async function programOnce(session, script, url, watch = false) {
  const pid = session.pid();
  const before = residentKiB(pid);
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, residentKiB(pid));
  }, 10);
  try {
    const result = await inPage(session, "program", script, [url, watch]);
    wholeBodyOf(result, "the program");
    return { ...result, growthMiB: (peak - before) / 1024 };
  } finally {
    clearInterval(sampler);
  }
}

async function floorOnce(session, url) {
  return wholeBodyOf(
    await inPage(session, "floor", floorScript, [url]),
    "the floor",
  ).ms;
}

async function main() {
  const runs = parseRuns(
    process.argv.slice(2),
    15,
    "node bench/http_stream.mjs",
  );
  const script = programScript(
    await pageModuleExpression("src/lib/bridge/http.ts"),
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
      await programOnce(program, script, url);
      await floorOnce(floor, url);
      const programs = [];
      const floors = [];
      for (let i = 0; i < runs; i++) {
        programs.push(await programOnce(program, script, url));
        floors.push(await floorOnce(floor, url));
      }
      const watched = await programOnce(program, script, url, true);
      report(programs, floors, watched, runs);
    },
  );
}

// What the watched run says a piece costs.
function pieceLines(watched) {
  const pieces = watched.pieces;
  const body = pieces.filter((p) => p.length > 1);
  if (body.length === 0) return ["  pieces     none was seen arriving"];
  const between = body.slice(1).map((p, i) => p.had - body[i].had);
  const arriving = body.map((p) => p.had - p.asked);
  return [
    `  pieces     ${body.length} of at most ` +
      `${(Math.max(...body.map((p) => p.length - 1)) / MiB).toFixed(2)} MiB; ` +
      `head after ${ms(watched.headMs)}, first piece in the page after ${ms(body[0].had)}`,
    `             one piece every ${ms(median(between))} (median; ${spread(between)}); ` +
      `its bytes took ${ms(median(arriving))} of it to arrive in the page once its ` +
      `script ran (${spread(arriving)})`,
    `             from the last piece to the whole body in the page's hands ` +
      `${ms(watched.endMs - body.at(-1).had)} (the stream's end and its reassembly); ` +
      `whole run ${ms(watched.ms)}`,
  ];
}

function report(programs, floors, watched, runs) {
  const times = programs.map((s) => s.ms);
  const ratio = median(times) / median(floors);
  console.log(
    `a ${size / MiB} MiB answer fetched by the page, median of ${runs} runs ` +
      "after one warm-up, program and floor in turns",
  );
  console.log(
    `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  console.log(
    `  program    ${ms(median(times))}  (${spread(times)}; httpFetch to the whole body ` +
      `from response.arrayBuffer(), head after ${ms(median(programs.map((s) => s.headMs)))})`,
  );
  console.log(
    `  floor      ${ms(median(floors))}  (${spread(floors)}; fetch of the same URL ` +
      "in a bare window to its whole body)",
  );
  console.log(
    `  ratio      ${ratio.toFixed(2)}x  ${ratio <= target ? "within" : "NOT within"} ${target}x`,
  );
  for (const line of pieceLines(watched)) console.log(line);
  console.log(
    `  memory     the program grew by at most ` +
      `${Math.max(...programs.map((s) => s.growthMiB)).toFixed(1)} MiB resident during a fetch ` +
      `(median ${median(programs.map((s) => s.growthMiB)).toFixed(1)} MiB)`,
  );
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
