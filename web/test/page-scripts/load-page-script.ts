import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { vi } from "vitest";
import { PROTOCOL } from "../../src/lib/bridge/protocol";

const servicesDir = join(
  dirname(fileURLToPath(import.meta.url)),
  "../../../shell/services",
);

export const ORIGIN = "http://app.localhost";

export type Handler = (args: any) => unknown;

// Runs a service's page script in a fresh window of the program's origin,
// over a bridge that answers the commands of the table and rejects any other.
export function loadPageScript(
  file: string,
  handlers: Record<string, Handler> = {},
) {
  const dom = new JSDOM(
    "<!doctype html><html><body><main id='root'></main></body></html>",
    { url: `${ORIGIN}/index.html`, runScripts: "outside-only" },
  );
  const win = dom.window as any;
  const invoke = vi.fn(async (cmd: string, args: unknown = {}) => {
    const handler = handlers[cmd];
    if (!handler) throw `Command ${cmd} was not expected by this test`;
    return handler(args);
  });
  win[PROTOCOL.bridge_object] = { invoke };
  win.eval(
    readFileSync(join(servicesDir, file), "utf8").replace(
      '"@@PROTOCOL@@"',
      JSON.stringify(PROTOCOL),
    ),
  );
  return { win, invoke };
}
