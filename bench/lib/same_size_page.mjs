// The page the bare window loads in place of its one line: the program's own
// built page (document, style sheet, logos) with its script swapped for one
// of the same byte size that only writes a line of text. What is left of the
// program's start-up above it is the cost of what its script does.
import {
  cpSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { gzipSync } from "node:zlib";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sourceDir } from "../../tests/e2e/harness.mjs";

const dist = join(sourceDir, "web", "dist");

function assetsOf(folder) {
  const files = readdirSync(join(folder, "assets"));
  const pick = (extension) => {
    const name = files.find((file) => file.endsWith(extension));
    if (!name)
      throw new Error(
        `${folder}/assets has no ${extension} file: build the page first`,
      );
    return join(folder, "assets", name);
  };
  return { script: pick(".js"), style: pick(".css") };
}

export function makeSameSizePage() {
  const folder = mkdtempSync(join(tmpdir(), "bench-page-"));
  cpSync(dist, folder, { recursive: true });
  const { script } = assetsOf(folder);
  const size = readFileSync(script).length;
  const head =
    'document.getElementById("root").textContent = "A bare page of the same size.";\nconst filler = "';
  const tail = '";\n';
  const filler = "x".repeat(Math.max(0, size - head.length - tail.length));
  writeFileSync(script, head + filler + tail);
  return folder;
}

// The page bundle's sizes as shipped, in KiB, raw and gzipped.
export function bundleLines() {
  const kib = (bytes) => (bytes / 1024).toFixed(1);
  return Object.entries(assetsOf(dist)).map(([what, path]) => {
    const bytes = readFileSync(path);
    return `page ${what}: ${kib(bytes.length)} KiB, ${kib(gzipSync(bytes, { level: 9 }).length)} KiB gzipped`;
  });
}
