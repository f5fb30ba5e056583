// The http service in the real program, called from the page the way its
// httpFetch wrapper calls it: fetch, fetch_send, and the body read back
// through a channel, against a loopback Brevindel server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { programFixture } from "./harness.mjs";
import { headerValues } from "./fixtures.mjs";

// A loopback address that nothing else here binds on port 8000.
const address = "127.86.0.6";
const base = `http://${address}:8000`;
const program = programFixture({
  env: { NO_PROXY: "127.0.0.0/8", no_proxy: "127.0.0.0/8" },
});

let server;
const requests = [];
let answer = { status: 200, type: "application/json", body: Buffer.alloc(0) };

before(async () => {
  server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      requests.push({
        method: request.method,
        url: request.url,
        rawHeaders: request.rawHeaders,
        body: Buffer.concat(chunks),
      });
      response
        .writeHead(answer.status, { "Content-Type": answer.type })
        .end(answer.body);
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(8000, address, resolve);
  });
});

after(() => new Promise((resolve) => server?.close(resolve)));

// The wrapper's three calls, in the page: the answer's head and its body as
// the channel delivered it, put back in the order of the messages' indexes.
const pageFetchScript = `
  const done = arguments[arguments.length - 1];
  const [url, text] = arguments;
  const bridge = window.__connectorBridge;
  (async () => {
    const data = text === null ? null : Array.from(new TextEncoder().encode(text));
    const rid = await bridge.invoke("plugin:http|fetch", {
      clientConfig: {
        method: "POST",
        url,
        headers: [["content-type", "text/plain;charset=UTF-8"]],
        data,
      },
    });
    const head = await bridge.invoke("plugin:http|fetch_send", { rid });
    const payloads = [];
    let count = null;
    const finished = new Promise((resolve) => {
      const settleIfWhole = () => {
        if (count !== null && payloads.filter(Boolean).length === count) resolve();
      };
      const id = bridge.transformCallback((message) => {
        if (message.end) count = message.index;
        else payloads[message.index] = new Uint8Array(message.message);
        settleIfWhole();
      });
      bridge.invoke("plugin:http|fetch_read_body", {
        rid: head.rid,
        streamChannel: "__CHANNEL__:" + id,
      });
    });
    await finished;
    const flags = payloads.map((bytes) => bytes.at(-1));
    const body = new Uint8Array(payloads.reduce((n, bytes) => n + bytes.length - 1, 0));
    let at = 0;
    for (const bytes of payloads) {
      body.set(bytes.subarray(0, -1), at);
      at += bytes.length - 1;
    }
    return {
      head,
      flags,
      lastLength: payloads.at(-1).length,
      text: new TextDecoder().decode(body),
    };
  })().then(done, (failure) => done({ error: String(failure) }));`;

const pageFetch = (url, text) =>
  program.session.executeAsync(pageFetchScript, [url, text]);

test("a POST with a text body reaches the server and its answer is read back", async () => {
  answer = {
    status: 200,
    type: "application/json",
    body: Buffer.from('{"result":"in sync","name":"Bühne"}'),
  };
  const got = await pageFetch(`${base}/gamecontrol/qorv/check`, "cue 1 — go");
  assert.equal(got.error, undefined);
  assert.equal(got.text, '{"result":"in sync","name":"Bühne"}');
  assert.equal(got.head.status, 200);
  assert.equal(got.head.statusText, "OK");
  assert.equal(got.head.url, `${base}/gamecontrol/qorv/check`);
  assert.deepEqual(
    got.flags.slice(0, -1),
    got.flags.slice(0, -1).map(() => 0),
  );
  assert.equal(got.flags.at(-1), 1);
  assert.equal(got.lastLength, 1, "the end is the single byte 1");

  const request = requests.at(-1);
  assert.equal(request.method, "POST");
  assert.equal(request.url, "/gamecontrol/qorv/check");
  assert.equal(request.body.toString("utf8"), "cue 1 — go");
  const header = (name) => headerValues(request.rawHeaders, name);
  assert.deepEqual(header("content-type"), ["text/plain;charset=UTF-8"]);
  assert.deepEqual(header("content-length"), [String(request.body.length)]);
  assert.deepEqual(header("accept"), ["*/*"]);
  assert.deepEqual(header("origin"), ["app://localhost"]);
  assert.deepEqual(header("user-agent"), ["brevindel-connector-http/0.1.1"]);
});

test("a large answer arrives whole, in several messages", async () => {
  const text = "0123456789abcdef".repeat(160 * 1024); // 2.5 MiB
  answer = { status: 404, type: "text/plain", body: Buffer.from(text) };
  const got = await pageFetch(`${base}/gamecontrol/qorv/sync`, null);
  assert.equal(got.error, undefined);
  assert.equal(got.head.status, 404);
  assert.ok(got.text === text, `${got.text.length} characters came back`);
  assert.ok(got.flags.length >= 4, `${got.flags.length} messages`);
  assert.deepEqual(
    headerValues(requests.at(-1).rawHeaders, "content-length"),
    ["0"],
    "a POST without body says so",
  );
});

test("a URL outside the allow-list is refused and nothing is sent", async () => {
  const before = requests.length;
  const got = await pageFetch(
    `http://${address}:8001/gamecontrol/qorv/check`,
    "x",
  );
  assert.equal(
    got.error,
    `url not allowed on the configured scope: http://${address}:8001/gamecontrol/qorv/check`,
  );
  assert.equal(requests.length, before);
});
