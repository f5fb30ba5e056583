import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import type { Plugin } from "vite";

// The native build embeds every file of dist and serves index.html as it
// stands, so a stray chunk, an extra asset or a reordered head would ship
// unnoticed. Fail the page build instead.
const expectedFiles = [
  /^index\.html$/,
  /^assets\/index-[A-Za-z0-9_-]{8}\.js$/,
  /^assets\/index-[A-Za-z0-9_-]{8}\.css$/,
  /^brevindel\.svg$/,
  /^qorv\.svg$/,
];

function listFiles(root: string, dir = root): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory()
      ? listFiles(root, path)
      : [relative(root, path).split("\\").join("/")];
  });
}

export function embeddedPageShape(outDir: string): Plugin {
  return {
    name: "embedded-page-shape",
    apply: "build",
    closeBundle() {
      const files = listFiles(outDir).sort();
      const unmatched = files.filter(
        (file) => !expectedFiles.some((pattern) => pattern.test(file)),
      );
      if (unmatched.length > 0 || files.length !== expectedFiles.length) {
        throw new Error(
          `dist must hold exactly index.html, one script, one style sheet and two logos; found: ${files.join(", ")}`,
        );
      }
      const html = readFileSync(join(outDir, "index.html"), "utf8");
      const script = html.search(
        /<script type="module" crossorigin src="\/assets\/index-[^"]+\.js"><\/script>/,
      );
      const style = html.search(
        /<link rel="stylesheet" crossorigin href="\/assets\/index-[^"]+\.css">/,
      );
      const headEnd = html.indexOf("</head>");
      const title = html.indexOf("</title>");
      if (!(title < script && script < style && style < headEnd)) {
        throw new Error(
          "index.html must load the script, then the style sheet, both crossorigin, after the title in the head",
        );
      }
      if (/<style|<script(?![^>]*\bsrc=)/.test(html)) {
        throw new Error("index.html must hold no inline script or style");
      }
    },
  };
}
