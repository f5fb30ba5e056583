// Loopback stand-ins for the far ends of the plugin installation and the
// self-update: the maker's release storage over HTTPS (at the test build's
// release host, or private to one program), the release-signing key, and the
// operator's Brevindel server on port 8000 of a loopback address of its own.
import { createServer as createHttpsServer } from "node:https";
import { createServer as createHttpServer } from "node:http";
import { execFileSync } from "node:child_process";
import {
  createHash,
  createPrivateKey,
  generateKeyPairSync,
  randomBytes,
  sign,
} from "node:crypto";
import { connect } from "node:net";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { buildDir, sourceDir } from "./harness.mjs";

export const pluginName = "com.brevindelworks.qorv.plugin";
export const archivePath = `/brevindel-releases/qorv/plugin/${pluginName}.tar.gz`;
export const releaseHost = "127.0.0.1:9443";

// The shipped build downloads from the maker's real storage; only a test
// build may be pointed at these fixtures, or traffic would leave the machine.
export function requireTestBuild() {
  const cache = join(buildDir, "CMakeCache.txt");
  const tls = join(buildDir, "test-tls");
  const host = existsSync(cache)
    ? /^RELEASE_HOST:\w+=(.*)$/m.exec(readFileSync(cache, "utf8"))?.[1]
    : undefined;
  if (host !== releaseHost || !existsSync(join(tls, "server.pem"))) {
    throw new Error(
      `${buildDir} is not a test build (release host ${host ?? "unknown"}): ` +
        "run scripts/build --test and set CONNECTOR_BUILD_DIR to build-test",
    );
  }
  return tls;
}

// A gzip-compressed tar of the plugin folder holding files ({ name: text }),
// made by the tar command as the maker would.
export function makePluginArchive(files) {
  const folder = mkdtempSync(join(tmpdir(), "connector-archive-"));
  try {
    for (const [name, text] of Object.entries(files)) {
      const path = join(folder, pluginName, name);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, text);
    }
    const archive = join(folder, "plugin.tar.gz");
    execFileSync("tar", ["-czf", archive, "-C", folder, pluginName], {
      timeout: 10000,
    });
    return readFileSync(archive);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Every file below folder as { relative name: text }.
export function filesBelow(folder) {
  const files = {};
  for (const name of readdirSync(folder, { recursive: true }).sort()) {
    const path = join(folder, name);
    if (statSync(path).isFile()) files[name] = readFileSync(path, "utf8");
  }
  return files;
}

function listen(server, host, port) {
  return new Promise((resolve, reject) => {
    server.once("error", (error) =>
      reject(
        new Error(
          error.code === "EADDRINUSE"
            ? `${host}:${port} is taken; this test needs it free`
            : `cannot listen on ${host}:${port}: ${error.message}`,
        ),
      ),
    );
    server.listen(port, host, resolve);
  });
}

function closer(server) {
  return () =>
    new Promise((resolve) => {
      server.close(() => resolve());
      server.closeAllConnections();
    });
}

// Serves fixture.archive at the archive's path, counting the downloads.
export async function startReleaseStorage(tls) {
  const fixture = { archive: Buffer.alloc(0), downloads: 0 };
  const server = createHttpsServer(
    {
      cert: readFileSync(join(tls, "server.pem")),
      key: readFileSync(join(tls, "server.key")),
    },
    (request, response) => {
      if (request.method !== "GET" || request.url !== archivePath) {
        response.writeHead(404).end();
        return;
      }
      fixture.downloads += 1;
      response
        .writeHead(200, { "Content-Type": "application/gzip" })
        .end(fixture.archive);
    },
  );
  const [host, port] = releaseHost.split(":");
  await listen(server, host, Number(port));
  fixture.close = closer(server);
  return fixture;
}

// Answers POST /gamecontrol/qorv/plugin with fixture.answer, and any other
// path with fixture.answers[path] (404 when there is none), and keeps each
// request: method, path, raw headers and body. An answer "silent" never
// comes; "drop" closes the connection without one.
export async function startBrevindel(address) {
  const fixture = {
    address,
    answer: { status: 200, body: "" },
    answers: {},
    requests: [],
  };
  const server = createHttpServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      fixture.requests.push({
        method: request.method,
        url: request.url,
        rawHeaders: request.rawHeaders,
        body: Buffer.concat(chunks).toString("utf8"),
      });
      const answer =
        request.url === "/gamecontrol/qorv/plugin"
          ? fixture.answer
          : fixture.answers[request.url];
      if (answer === "silent") return;
      if (answer === "drop") {
        request.socket.destroy();
        return;
      }
      if (!answer) {
        response.writeHead(404).end();
        return;
      }
      const { status, body } = answer;
      response
        .writeHead(status, { "Content-Type": "application/json" })
        .end(body);
    });
  });
  await listen(server, address, 8000);
  fixture.close = closer(server);
  return fixture;
}

// The values of one header among raw headers, whatever their case.
export function headerValues(rawHeaders, name) {
  const values = [];
  for (let i = 0; i < rawHeaders.length; i += 2) {
    if (rawHeaders[i].toLowerCase() === name.toLowerCase())
      values.push(rawHeaders[i + 1]);
  }
  return values;
}

// The release storage for one program alone: an HTTPS server on a port of
// its own, reached through a proxy that the program is given as its HTTPS
// proxy (`env`), which takes every tunnel there whatever address it asks
// for. Programs of other tests, which reach the release host directly,
// never see it. fixture.files maps a path to { body, status }.
export async function startPrivateReleaseStorage(tls) {
  const fixture = { files: new Map(), requests: [] };
  const storage = createHttpsServer(
    {
      cert: readFileSync(join(tls, "server.pem")),
      key: readFileSync(join(tls, "server.key")),
    },
    (request, response) => {
      fixture.requests.push({ url: request.url, headers: request.headers });
      const file = fixture.files.get(request.url);
      if (request.method !== "GET" || !file) {
        response.writeHead(404).end();
        return;
      }
      response
        .writeHead(file.status ?? 200, {
          "Content-Type": "application/octet-stream",
        })
        .end(file.body);
    },
  );
  await listen(storage, "127.0.0.1", 0);
  const proxy = createHttpServer();
  proxy.on("connect", (request, client, head) => {
    fixture.tunnels = (fixture.tunnels ?? 0) + 1;
    const upstream = connect(storage.address().port, "127.0.0.1", () => {
      client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on("error", () => client.destroy());
    client.on("error", () => upstream.destroy());
  });
  await listen(proxy, "127.0.0.1", 0);
  const proxyUrl = `http://127.0.0.1:${proxy.address().port}`;
  fixture.env = {
    https_proxy: proxyUrl,
    HTTPS_PROXY: proxyUrl,
    no_proxy: "",
    NO_PROXY: "",
  };
  const closeStorage = closer(storage);
  const closeProxy = closer(proxy);
  fixture.close = async () => {
    await closeProxy();
    await closeStorage();
  };
  return fixture;
}

// The test build's release-signing key (its UPDATER_PUBKEY), and
// signatures made with it, or with another key, as minisign makes them: the
// Base64 of the signature file, as a manifest carries it.
export const releaseKey = {
  privateKey: createPrivateKey(
    readFileSync(
      join(sourceDir, "tests", "fixtures", "update-signing-key.pem"),
    ),
  ),
  id: Buffer.from(
    readFileSync(
      join(sourceDir, "tests", "fixtures", "update-signing-key.pub"),
      "utf8",
    ).split("\n")[1],
    "base64",
  ).subarray(2, 10),
};

export function anotherKey() {
  return {
    privateKey: generateKeyPairSync("ed25519").privateKey,
    id: randomBytes(8),
  };
}

export function minisignSignature(
  bytes,
  {
    key = releaseKey,
    trustedComment = "timestamp:1769853600\tfile:package",
  } = {},
) {
  const hash = createHash("blake2b512").update(bytes).digest();
  const signature = sign(null, hash, key.privateKey);
  const global = sign(
    null,
    Buffer.concat([signature, Buffer.from(trustedComment)]),
    key.privateKey,
  );
  const file =
    "untrusted comment: signature from minisign secret key\n" +
    Buffer.concat([Buffer.from("ED"), key.id, signature]).toString("base64") +
    `\ntrusted comment: ${trustedComment}\n` +
    global.toString("base64") +
    "\n";
  return Buffer.from(file).toString("base64");
}
