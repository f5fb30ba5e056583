// Runs the real program under Xvfb for end-to-end tests: a private X display
// (optionally with a window manager and a tray host), WebKitWebDriver on a
// loopback port, and sessions that drive the program's web view.
import { spawn, execFile } from "node:child_process";
import { before, after } from "node:test";
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = join(here, "..", "..");
export const buildDir =
  process.env.CONNECTOR_BUILD_DIR ?? join(sourceDir, "build");
export const programPath = join(buildDir, "src", "brevindel-connector");
const wrapperPath = join(here, "run-program.sh");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until predicate returns a truthy value, or fails after timeout.
export async function waitFor(
  predicate,
  { timeout = 15000, interval = 100, what = "condition" } = {},
) {
  const deadline = Date.now() + timeout;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await predicate();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(interval);
  }
  throw new Error(
    `timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`,
  );
}

export function run(command, args, env = process.env) {
  return new Promise((resolve, reject) => {
    execFile(
      command,
      args,
      { env, timeout: 10000 },
      (error, stdout, stderr) => {
        if (error) reject(Object.assign(error, { stdout, stderr }));
        else resolve(stdout);
      },
    );
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// A private X display. With windowManager, openbox makes close requests real;
// with trayHost, trayer is an XEmbed notification area.
export async function startDisplay({
  windowManager = false,
  trayHost = false,
} = {}) {
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
    setTimeout(() => reject(new Error("Xvfb did not start")), 10000);
  }).catch(async (error) => {
    await stopChild(xvfb);
    throw error;
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const helpers = {};
  const startHelper = async (name, args, ready) => {
    helpers[name] = spawn(name, args, { env, stdio: "ignore" });
    // Generous: on a loaded machine a helper has taken over 15 s to come up.
    await waitFor(ready, { what: `${name} to start`, timeout: 60000 });
  };
  const screen = { display, env };
  screen.stop = async () => {
    for (const child of Object.values(helpers)) await stopChild(child);
    await stopChild(xvfb);
  };
  screen.startTrayHost = () =>
    startHelper(
      "trayer",
      [
        "--edge",
        "top",
        "--align",
        "right",
        "--widthtype",
        "request",
        "--height",
        "32",
        "--SetDockType",
        "true",
        "--transparent",
        "false",
      ],
      async () =>
        (await run("xprop", ["-root"], env).catch(() => "")) &&
        (await trayManagerPresent(env)),
    );
  screen.stopTrayHost = async () => {
    await stopChild(helpers.trayer);
    delete helpers.trayer;
  };
  // A display that failed to come up is taken down again: its processes
  // would keep the test running long after it failed.
  try {
    if (windowManager) {
      await startHelper("openbox", ["--sm-disable"], async () =>
        (
          await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], env)
        ).includes("window id"),
      );
    }
    if (trayHost) await screen.startTrayHost();
  } catch (error) {
    await screen.stop();
    throw error;
  }
  return screen;
}

async function trayManagerPresent(env) {
  const out = await run("xwininfo", ["-root", "-tree"], env);
  return /trayer|panel/i.test(out);
}

// A fresh home for one program run, so no test reads or writes the real one.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "connector-e2e-"));
  return {
    home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local", "share"),
      XDG_CACHE_HOME: join(home, ".cache"),
    },
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

class Session {
  constructor(base, id, driver, files) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.files = files;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(
        `${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`,
      );
    }
    return answer.value;
  }

  execute(script, args = []) {
    return this.request("POST", "/execute/sync", { script, args });
  }

  // script gets its arguments and, last, the callback that finishes it.
  executeAsync(script, args = []) {
    return this.request("POST", "/execute/async", { script, args });
  }

  title() {
    return this.request("GET", "/title");
  }

  // The element that an XPath expression names, as the driver's reference.
  async find(xpath) {
    const found = await this.request("POST", "/element", {
      using: "xpath",
      value: xpath,
    });
    return Object.values(found)[0];
  }

  async click(xpath) {
    await this.request("POST", `/element/${await this.find(xpath)}/click`, {});
  }

  // Types text into the element as keystrokes ("\uE007" is Enter).
  async type(xpath, text) {
    await this.request("POST", `/element/${await this.find(xpath)}/value`, {
      text,
    });
  }

  url() {
    return this.request("GET", "/url");
  }

  windowRect() {
    return this.request("GET", "/window/rect");
  }

  // Everything the program wrote on standard output so far.
  stdout() {
    return existsSync(this.files.stdout)
      ? readFileSync(this.files.stdout, "utf8")
      : "";
  }

  // The program's exit code once it has ended, else undefined.
  exitCode() {
    if (!existsSync(this.files.exit)) return undefined;
    const text = readFileSync(this.files.exit, "utf8").trim();
    return text === "" ? undefined : Number(text);
  }

  // The program's process id.
  pid() {
    const file = `${this.files.exit}.pid`;
    return existsSync(file)
      ? Number(readFileSync(file, "utf8").trim())
      : undefined;
  }

  async stop() {
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" }).catch(
      () => {},
    );
    await stopChild(this.driver);
    const pid = this.pid();
    if (pid && this.exitCode() === undefined) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    // Left behind, hundreds of these slow GTK's file chooser to a crawl in
    // later runs on the same machine.
    rmSync(dirname(this.files.stdout), { recursive: true, force: true });
  }
}

// Runs the bridge's invoke in the page; answers { ok } or { err }.
export function invokeInPage(session, command, args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__connectorBridge.invoke(arguments[0], arguments[1]).then(
       (ok) => done({ ok }), (err) => done({ err }));`,
    [command, args],
  );
}

// Starts the program through WebKitWebDriver, the only way it allows
// automation. A driver that makes no session is asked once more with a new
// one: on a loaded machine it has hung, now and then, before the program
// was started at all.
export async function startSession(screen, options = {}) {
  try {
    return await startSessionOnce(screen, options);
  } catch (error) {
    if (!error.noSession) throw error;
    console.error(`${error.message}; asking a new driver once more`);
    return startSessionOnce(screen, options);
  }
}

async function startSessionOnce(screen, { env = {}, args = [] } = {}) {
  const port = await freePort();
  const files = {
    stdout: join(mkdtempSync(join(tmpdir(), "connector-out-")), "stdout.txt"),
  };
  files.exit = files.stdout.replace(/stdout\.txt$/, "exit.txt");
  const driverEnv = {
    ...screen.env,
    ...env,
    CONNECTOR_PROGRAM: env.CONNECTOR_PROGRAM ?? programPath,
    CONNECTOR_STDOUT: files.stdout,
    CONNECTOR_EXIT: files.exit,
  };
  const driver = spawn(
    "WebKitWebDriver",
    [`--port=${port}`, "--host=127.0.0.1"],
    {
      env: driverEnv,
      stdio: "ignore",
    },
  );
  const base = `http://127.0.0.1:${port}`;
  // A driver or a program that failed to come up is taken down again: left
  // running, it would keep the test going long after it failed.
  let session;
  try {
    await waitFor(async () => (await fetch(`${base}/status`)).ok, {
      what: "WebKitWebDriver",
    });
    const response = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: wrapperPath, args },
          },
        },
      }),
      signal: AbortSignal.timeout(120000),
    }).catch((error) => {
      throw Object.assign(new Error(`no session: ${error.message}`), {
        noSession: true,
      });
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`session not created: ${JSON.stringify(answer.value)}`);
    }
    session = new Session(base, answer.value.sessionId, driver, files);
    await waitFor(
      async () =>
        (await session.execute("return document.readyState")) === "complete",
      {
        what: "the page to load",
      },
    );
  } catch (error) {
    if (session) await session.stop();
    else await stopChild(driver);
    rmSync(dirname(files.stdout), { recursive: true, force: true });
    throw error;
  }
  return session;
}

// Starts the program without the driver; its output and exit code are collected.
export function startProgramPlain(screen, { env = {} } = {}) {
  const child = spawn(programPath, [], {
    env: { ...screen.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => resolve({ code, signal })),
  );
  return {
    child,
    exited,
    stdout: () => stdout,
    stderr: () => stderr,
    stop: () => stopChild(child),
  };
}

// A PNG of the window with this X id, as the X server shows it. (The driver's
// own screenshot needs accelerated compositing, which the program turns off.)
export function screenshot(screen, windowId, path) {
  return run("import", ["-window", windowId, path], screen.env);
}

// Top-level windows whose title is exactly title, as X ids.
export async function findWindows(screen, title) {
  const out = await run(
    "xdotool",
    ["search", "--name", `^${title}$`],
    screen.env,
  ).catch(() => "");
  return out.split("\n").filter(Boolean);
}

// The first top-level window titled exactly title, once there is one.
export async function waitForWindow(screen, title, what) {
  const [id] = await waitFor(
    async () => {
      const found = await findWindows(screen, title);
      return found.length > 0 && found;
    },
    { what },
  );
  return id;
}

// The program under the driver for the tests of one file: started before
// them with a fresh home, stopped after them. Fields fill in once started.
// prepare(home) fills the home before the program starts.
export function programFixture({
  windowManager = false,
  trayHost = false,
  env = {},
  prepare = () => {},
} = {}) {
  const fixture = {};
  before(async () => {
    fixture.screen = await startDisplay({ windowManager, trayHost });
    fixture.home = freshHome();
    await prepare(fixture.home);
    fixture.session = await startSession(fixture.screen, {
      env: { ...fixture.home.env, ...env },
    });
  });
  after(async () => {
    await fixture.session?.stop();
    await fixture.screen?.stop();
    fixture.home?.remove();
  });
  return fixture;
}
