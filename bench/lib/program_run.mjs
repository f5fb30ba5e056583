// One run of the program under the driver for a benchmark: a display and a
// home of its own, cleaned up when the body ends, fails, overruns its
// deadline or is interrupted.
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import {
  buildDir,
  freshHome,
  programPath,
  startDisplay,
  startSession,
} from "../../tests/e2e/harness.mjs";

// The program's own data folder in a benchmark's home.
const identifier = "com.brevindelworks.qorv.installer.app";

export function dataFolder(home) {
  const folder = join(home.env.XDG_DATA_HOME, identifier);
  mkdirSync(folder, { recursive: true });
  return folder;
}

// options.env: more of the program's environment; options.display: what the
// display has besides the program (startDisplay's options); options.prepare:
// what the benchmark lays into the fresh home before the program starts;
// options.cleanUp: what the benchmark set up beside the program, undone with it.
export async function withProgram(deadlineMs, body, options = {}) {
  if (!existsSync(programPath)) {
    console.error(`${programPath} is missing; run scripts/build first`);
    process.exit(2);
  }
  const started = {};
  const cleanUp = async () => {
    await started.session?.stop();
    if (started.session) {
      rmSync(dirname(started.session.files.stdout), {
        recursive: true,
        force: true,
      });
    }
    await started.screen?.stop();
    started.home?.remove();
    await options.cleanUp?.();
  };
  const deadline = setTimeout(async () => {
    console.error(`gave up after ${deadlineMs / 60000} minutes`);
    await cleanUp();
    process.exit(1);
  }, deadlineMs);
  for (const signal of ["SIGINT", "SIGTERM"]) {
    process.once(signal, async () => {
      await cleanUp();
      process.exit(130);
    });
  }
  try {
    started.screen = await startDisplay(options.display);
    started.home = freshHome();
    await options.prepare?.(started.home);
    started.session = await startSession(started.screen, {
      env: { ...started.home.env, ...options.env },
    });
    return await body(started.session, started.home, started.screen);
  } finally {
    clearTimeout(deadline);
    await cleanUp();
  }
}

// The program and, beside it, a bare window showing the page folder
// pageDir, both with script calls bounded by callDeadlineMs: a benchmark
// takes its figure and its floor in the same run, in turns.
export async function withProgramAndBareWindow(
  { deadlineMs, callDeadlineMs, pageDir, env = {}, cleanUp },
  body,
) {
  const bare = {
    ...env,
    CONNECTOR_PROGRAM: join(buildDir, "bench", "bench_bare_window"),
    BENCH_PAGE_DIR: pageDir,
  };
  await withProgram(
    deadlineMs,
    async (program) =>
      withProgram(
        deadlineMs,
        async (floor) => {
          for (const session of [program, floor]) {
            await session.request("POST", "/timeouts", {
              script: callDeadlineMs,
            });
          }
          await body(program, floor);
        },
        { env: bare },
      ),
    { env, cleanUp },
  );
}

// Runs the bridge's invoke in the page; answers { ok } or { err }, a byte
// answer as its length.
export function invokeScript() {
  return `const done = arguments[arguments.length - 1];
    window.__connectorBridge.invoke(arguments[0], arguments[1]).then(
      (ok) => done({ ok: ok instanceof ArrayBuffer ? ok.byteLength : ok }),
      (err) => done({ err: String(err) }));`;
}

function withDeadline(promise, ms, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${what} took over ${ms} ms`)),
      ms,
    );
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

// inPage(session, what, script, args) runs an asynchronous script in the
// page: its answer, or a throw where it answers { error } or takes over
// deadlineMs.
export function pageCaller(deadlineMs) {
  return async (session, what, script, args) => {
    const answer = await withDeadline(
      session.executeAsync(script, args),
      deadlineMs,
      what,
    );
    if (answer?.error !== undefined) {
      throw new Error(`${what}: ${answer.error}`);
    }
    return answer;
  };
}

export const ms = (value) => `${value.toFixed(1)} ms`;

// "min 3.1 ms, max 9.2 ms"
export const spread = (values) =>
  `min ${ms(Math.min(...values))}, max ${ms(Math.max(...values))}`;

export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// "median 3.1 ms, p90 4.0 ms, max 9.2 ms (n 40)"
export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  const median =
    sorted.length % 2
      ? sorted[middle]
      : (sorted[middle - 1] + sorted[middle]) / 2;
  return {
    median,
    max: sorted.at(-1),
    text:
      `median ${ms(median)}, p90 ${ms(quantile(values, 0.9))}, ` +
      `max ${ms(sorted.at(-1))} (n ${values.length})`,
  };
}
