// Start-up and file-system calls with many grants restored from
// ".persisted-scope". Not a test: it prints figures.
// Usage: node bench/persisted_grants.mjs [COUNT ...]   (after scripts/build;
// default 50000 200000)
//
// Each count starts the program once with that many picked files granted in
// its saved scope, spread over 100 folders (the files themselves are not
// made: only the grant's links are looked at). Time to page: from the start
// of the driver's session to the page having loaded. Then the page times
// "plugin:fs|exists" 20 times on a granted file (the last grant) and on a
// file that no grant reaches (every grant looked at and refused).
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { dataFolder, summary, withProgram } from "./lib/program_run.mjs";

const calls = 20;

const timedCalls = `
  const [path, count] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    let answer;
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      answer = await window.__connectorBridge.invoke("plugin:fs|exists", { path }).then(
        (ok) => ({ ok }), (err) => ({ err: String(err) }));
      times.push(performance.now() - start);
    }
    done({ times, answer });
  })();`;

async function measure(count) {
  let grants;
  let started;
  return withProgram(
    10 * 60000,
    async (session) => {
      const page = performance.now() - started;
      // The calls before the mend took seconds each.
      await session.request("POST", "/timeouts", { script: 10 * 60000 });
      const granted = await session.executeAsync(timedCalls, [
        grants.at(-1),
        calls,
      ]);
      if (granted.answer.ok === undefined) {
        throw new Error(`the granted file was refused: ${granted.answer.err}`);
      }
      const outside = await session.executeAsync(timedCalls, [
        join(grants.at(-1), "..", "never-granted.qorv"),
        calls,
      ]);
      if (!outside.answer.err?.includes("forbidden path")) {
        throw new Error(
          `a file outside the grants was not refused: ${JSON.stringify(outside.answer)}`,
        );
      }
      return { page, granted: granted.times, outside: outside.times };
    },
    {
      prepare: (home) => {
        const shows = join(home.home, "shows");
        grants = Array.from({ length: count }, (_, i) =>
          join(shows, `folder-${i % 100}`, `show-${i}.qorv`),
        );
        for (let f = 0; f < 100; f++)
          mkdirSync(join(shows, `folder-${f}`), { recursive: true });
        const folder = dataFolder(home);
        writeFileSync(
          join(folder, ".persisted-scope"),
          JSON.stringify(
            {
              allowed_paths: grants,
              forbidden_patterns: [join(folder, ".persisted-scope")],
            },
            null,
            2,
          ),
        );
        started = performance.now();
      },
    },
  );
}

async function main() {
  const counts = process.argv.slice(2).map(Number);
  if (counts.some((n) => !Number.isInteger(n) || n < 1)) {
    console.error("usage: node bench/persisted_grants.mjs [COUNT ...]");
    process.exit(2);
  }
  console.log(
    `machine: ${cpus().length} cores, ${cpus()[0]?.model ?? "?"}, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  for (const count of counts.length ? counts : [50000, 200000]) {
    const figures = await measure(count);
    console.log(`${count} grants:`);
    console.log(`  time to page: ${(figures.page / 1000).toFixed(2)} s`);
    console.log(
      `  fs call on a granted file:   ${summary(figures.granted).text}`,
    );
    console.log(
      `  fs call on a refused file:   ${summary(figures.outside).text}`,
    );
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
