// A module of the page's own source bundled into one script that a benchmark
// runs in the program's page, so that what is timed is the page's code as it
// ships rather than a benchmark's copy of it. Bundled with the page's own
// Vite, unminified, the same way the page build compiles it.
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { sourceDir } from "../../tests/e2e/harness.mjs";

const web = join(sourceDir, "web");

async function pageVite() {
  const require = createRequire(join(web, "package.json"));
  let entry;
  try {
    entry = require.resolve("vite");
  } catch {
    throw new Error(`${web}/node_modules has no vite: run scripts/setup first`);
  }
  return import(pathToFileURL(entry).href);
}

// An expression whose value is the module's exports, to be written into a
// benchmark's page script: `const page = ${expression};`.
export async function pageModuleExpression(relativePath) {
  const { build } = await pageVite();
  const name = "__benchPageModule";
  const output = await build({
    configFile: false,
    root: web,
    logLevel: "warn",
    resolve: { alias: { "@": join(web, "src") } },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: {
        entry: join(web, relativePath),
        formats: ["iife"],
        name,
      },
    },
  });
  const chunk = [output]
    .flat()
    .flatMap((result) => result.output)
    .find((file) => file.type === "chunk");
  return `(() => { ${chunk.code}; return ${name}; })()`;
}
