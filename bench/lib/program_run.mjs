// One run of the program under the driver for a benchmark: a display and a
// home of its own, cleaned up when the body ends, fails, overruns its
// deadline or is interrupted.
import { existsSync, rmSync } from "node:fs";
import { dirname } from "node:path";
import {
  freshHome,
  programPath,
  startDisplay,
  startSession,
} from "../../tests/e2e/harness.mjs";

export async function withProgram(deadlineMs, body) {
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
    started.screen = await startDisplay();
    started.home = freshHome();
    started.session = await startSession(started.screen, {
      env: started.home.env,
    });
    return await body(started.session, started.home);
  } finally {
    clearTimeout(deadline);
    await cleanUp();
  }
}

// Runs the bridge's invoke in the page; answers { ok } or { err }, a byte
// answer as its length.
export function invokeScript() {
  return `const done = arguments[arguments.length - 1];
    window.__SHELL_BRIDGE__.invoke(arguments[0], arguments[1]).then(
      (ok) => done({ ok: ok instanceof ArrayBuffer ? ok.byteLength : ok }),
      (err) => done({ err: String(err) }));`;
}

const ms = (value) => `${value.toFixed(1)} ms`;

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
