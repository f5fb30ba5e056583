// Figures of the finished runs: per-run lines, medians, and the comparison
// with the bare window.
// The most each figure may be of the bare window's: start-up no slower than
// it, memory at most a tenth more.
const startupGoal = 1.0;
const memoryGoal = 1.1;

export function median(values) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2
    ? sorted[middle]
    : (sorted[middle - 1] + sorted[middle]) / 2;
}

// A run's figures, in milliseconds after exec and MiB.
export function figuresOf(run) {
  const after = (time) => (time === null ? null : time - run.execMs);
  return {
    navigation: after(run.navigationStart),
    load: after(run.loadEnd),
    contentfulPaint: after(run.firstContentfulPaint),
    firstFrame: after(run.firstFrameAfterLoad),
    pssMiB: run.memory.reduce((sum, entry) => sum + entry.pssKiB, 0) / 1024,
    distinctMiB: run.distinctKiB === null ? null : run.distinctKiB / 1024,
    perProcess: run.memory,
    bundle: run.bundle,
    timelineSkewMs: run.clock.timelineSkewMs,
    dateWithinOurs: run.clock.dateWithinOurs,
  };
}

// First-contentful-paint only when every run of both pages reported one, so
// that both figures always mean the same thing.
export function renderMeasure(runsBySubject) {
  const all = Object.values(runsBySubject).flat();
  return all.length > 0 && all.every((f) => f.contentfulPaint !== null)
    ? { key: "contentfulPaint", what: "first-contentful-paint" }
    : {
        key: "firstFrame",
        what: "the first animation frame after the load event",
      };
}

const ms = (value) => (value === null ? "-" : value.toFixed(0).padStart(6));
const mib = (value) => value.toFixed(1).padStart(7);

export function runLine(subject, index, f) {
  const processes = f.perProcess
    .map((p) => `${p.name} ${(p.pssKiB / 1024).toFixed(1)}`)
    .join(", ");
  return (
    `${subject.padEnd(20)} run ${String(index + 1).padStart(2)}: ` +
    `navigation ${ms(f.navigation)} ms, load ${ms(f.load)} ms, ` +
    `FCP ${ms(f.contentfulPaint)} ms, first frame ${ms(f.firstFrame)} ms, ` +
    `PSS ${mib(f.pssMiB)} MiB (${processes}), ` +
    `pages once ${f.distinctMiB === null ? "-" : mib(f.distinctMiB)} MiB`
  );
}

function perProcessMedians(figures) {
  const names = [
    ...new Set(figures.flatMap((f) => f.perProcess.map((p) => p.name))),
  ];
  return names
    .map((name) => {
      const values = figures.map(
        (f) =>
          f.perProcess
            .filter((p) => p.name === name)
            .reduce((s, p) => s + p.pssKiB, 0) / 1024,
      );
      return `${name} ${median(values).toFixed(1)}`;
    })
    .join(", ");
}

export function comparisonLines(program, bare, measure) {
  const lines = [];
  const rows = [
    [
      "start-up to load finished (ms)",
      (f) => f.load,
      (v) => v.toFixed(0),
      startupGoal,
    ],
    [
      "start-up to first render (ms)",
      (f) => f[measure.key],
      (v) => v.toFixed(0),
      startupGoal,
    ],
    [
      "idle memory, PSS (MiB)",
      (f) => f.pssMiB,
      (v) => v.toFixed(1),
      memoryGoal,
    ],
  ];
  if ([...program, ...bare].every((f) => f.distinctMiB !== null)) {
    rows.push([
      "idle memory, pages once (MiB)",
      (f) => f.distinctMiB,
      (v) => v.toFixed(1),
      memoryGoal,
    ]);
  }
  lines.push(
    `${"median".padEnd(32)}${"program".padStart(14)}${"bare".padStart(14)}${"ratio".padStart(8)}  goal`,
  );
  for (const [label, pick, format, goal] of rows) {
    const p = median(program.map(pick));
    const b = median(bare.map(pick));
    const ratio = p / b;
    lines.push(
      `${label.padEnd(32)}${format(p).padStart(14)}${format(b).padStart(14)}` +
        `${ratio.toFixed(2).padStart(8)}  <= ${goal.toFixed(1)}x ${ratio <= goal ? "yes" : "no"}`,
    );
    const range = (figures) => {
      const values = figures.map(pick);
      return `${format(Math.min(...values))}-${format(Math.max(...values))}`;
    };
    lines.push(
      `${"  range over the runs".padEnd(32)}${range(program).padStart(14)}${range(bare).padStart(14)}`,
    );
  }
  lines.push("");
  lines.push(
    `median PSS by process (MiB), program: ${perProcessMedians(program)}`,
  );
  lines.push(
    `median PSS by process (MiB), bare:    ${perProcessMedians(bare)}`,
  );
  lines.push(
    `median exec to navigation start (ms): program ${median(program.map((f) => f.navigation)).toFixed(0)}, ` +
      `bare ${median(bare.map((f) => f.navigation)).toFixed(0)}`,
  );
  return lines;
}

// Both windows must have parsed and run the same page script: the program's
// embedded copy is taken at its build, the bare window's from web/dist now.
export function bundleCheckLines(program, bare) {
  const names = (figures) => [...new Set(figures.map((f) => f.bundle))];
  const ours = names(program);
  const theirs = names(bare);
  if (ours.length === 1 && theirs.length === 1 && ours[0] === theirs[0]) {
    return [`same page script in both windows: ${ours[0]}`];
  }
  return [
    `WARNING: the windows ran different page scripts (program ${ours.join(", ")}; ` +
      `bare ${theirs.join(", ")}): rebuild so that web/dist and the program's copy agree`,
  ];
}

export function clockLines(figures) {
  const worst = Math.max(...figures.map((f) => Math.abs(f.timelineSkewMs)));
  const agree = figures.every((f) => f.dateWithinOurs);
  return [
    `clocks: the wrapper's time stamp is bash's EPOCHREALTIME (CLOCK_REALTIME, microseconds), ` +
      `the page's is performance.timeOrigin + startTime (epoch milliseconds).`,
    `clocks: page timeline against the page's Date.now(): at most ${worst.toFixed(1)} ms apart; ` +
      `the page's Date.now() ${agree ? "fell" : "did NOT fall"} within this process's own ` +
      `Date.now() around every reading${agree && worst <= 2 ? ": they agree" : ": figures are suspect"}.`,
  ];
}
