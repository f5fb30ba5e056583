// The physical memory a group of processes holds, each page counted once
// however many processes map it. PSS divides a shared library page among
// every process on the machine that maps it, so it falls and rises with
// whatever else runs (other web views above all); this figure does not.
// Reading page frame numbers needs root; elsewhere the answer is null.
import { closeSync, openSync, readFileSync, readSync } from "node:fs";

const pageBytes = 4096;
const entryBytes = 8;
const entriesPerRead = 16384;

// Address ranges of the mappings that have any page resident.
function residentRanges(pid) {
  const ranges = [];
  let current = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const header = line.match(/^([0-9a-f]+)-([0-9a-f]+) /);
    if (header) {
      current = {
        start: parseInt(header[1], 16),
        end: parseInt(header[2], 16),
      };
      continue;
    }
    const rss = line.match(/^Rss:\s+(\d+) kB$/);
    if (rss && current && Number(rss[1]) > 0) ranges.push(current);
  }
  return ranges;
}

function addFrames(pid, frames) {
  const file = openSync(`/proc/${pid}/pagemap`, "r");
  const buffer = Buffer.alloc(entriesPerRead * entryBytes);
  try {
    for (const { start, end } of residentRanges(pid)) {
      for (
        let page = start / pageBytes;
        page < end / pageBytes;
        page += entriesPerRead
      ) {
        const count = Math.min(entriesPerRead, end / pageBytes - page);
        const read = readSync(
          file,
          buffer,
          0,
          count * entryBytes,
          page * entryBytes,
        );
        for (let at = 0; at + entryBytes <= read; at += entryBytes) {
          const high = buffer.readUInt32LE(at + 4);
          if ((high & 0x80000000) === 0) continue; // not present
          frames.add((high & 0x7fffff) * 2 ** 32 + buffer.readUInt32LE(at));
        }
      }
    }
  } finally {
    closeSync(file);
  }
}

export function distinctResidentKiB(pids) {
  if (process.getuid?.() !== 0) return null;
  const frames = new Set();
  for (const pid of pids) addFrames(pid, frames);
  return (frames.size * pageBytes) / 1024;
}
