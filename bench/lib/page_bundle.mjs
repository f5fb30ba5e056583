// The page the bare window loads: the program's own built page, files as
// Vite wrote them, so that both windows parse and run the same bundle and
// what is left of the program's start-up above the floor is what the program
// adds around it.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { gzipSync } from "node:zlib";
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

export function builtPage() {
  if (!existsSync(join(dist, "index.html")))
    throw new Error(`${dist}/index.html is missing: build the page first`);
  assetsOf(dist);
  return dist;
}

// The page bundle's sizes as shipped, in KiB, raw and gzipped.
export function bundleLines() {
  const kib = (bytes) => (bytes / 1024).toFixed(1);
  return Object.entries(assetsOf(dist)).map(([what, path]) => {
    const bytes = readFileSync(path);
    return `page ${what}: ${kib(bytes.length)} KiB, ${kib(gzipSync(bytes, { level: 9 }).length)} KiB gzipped`;
  });
}
