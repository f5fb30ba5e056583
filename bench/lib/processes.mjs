// The processes of a benchmark run: the tree under a process, their memory,
// and ending the ones the benchmark started, by process id.
import { readdirSync, readFileSync } from "node:fs";
import { basename } from "node:path";
import { sleep } from "../../tests/e2e/harness.mjs";

function readText(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}

// pid, parent, state and start time (clock ticks after boot, which tells a
// process from a later one that got the same id), or null once it is gone.
export function processInfo(pid) {
  const stat = readText(`/proc/${pid}/stat`);
  if (stat === null) return null;
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const command = readText(`/proc/${pid}/cmdline`)?.split("\0")[0] ?? "";
  return {
    pid,
    ppid: Number(fields[1]),
    state: fields[0],
    start: fields[19],
    name: command
      ? basename(command)
      : stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
  };
}

function isRunning(info) {
  return info !== null && info.state !== "Z" && info.state !== "X";
}

function allProcesses() {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .map((entry) => processInfo(Number(entry)))
    .filter(isRunning);
}

// The process and everything it started, still running, root first.
export function processTree(rootPid) {
  const root = processInfo(rootPid);
  if (!isRunning(root)) return [];
  const children = new Map();
  for (const info of allProcesses()) {
    if (!children.has(info.ppid)) children.set(info.ppid, []);
    children.get(info.ppid).push(info);
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++)
    tree.push(...(children.get(tree[i].pid) ?? []));
  return tree;
}

// Proportional set size in KiB: each shared page divided among its users, so
// that the figures of several processes add up without counting twice.
export function pssKiB(pid) {
  const rollup = readText(`/proc/${pid}/smaps_rollup`);
  const match = rollup?.match(/^Pss:\s+(\d+) kB$/m);
  return match ? Number(match[1]) : null;
}

// Every process the benchmark started, so that none outlives it even when
// its parent has already gone and it no longer hangs under this one.
export class StartedProcesses {
  #known = new Map();

  noteTreeOf(pid) {
    for (const info of processTree(pid)) this.#known.set(info.pid, info.start);
  }

  #stillOurs() {
    return [...this.#known]
      .filter(([pid, start]) => {
        const info = processInfo(pid);
        return isRunning(info) && info.start === start;
      })
      .map(([pid]) => pid);
  }

  async endAll() {
    this.noteTreeOf(process.pid);
    this.#known.delete(process.pid);
    const signal = (name) => {
      for (const pid of this.#stillOurs()) {
        try {
          process.kill(pid, name);
        } catch {
          // gone in the meantime
        }
      }
    };
    signal("SIGTERM");
    for (
      let waited = 0;
      waited < 3000 && this.#stillOurs().length > 0;
      waited += 100
    ) {
      await sleep(100);
    }
    signal("SIGKILL");
    this.#known.clear();
  }
}
