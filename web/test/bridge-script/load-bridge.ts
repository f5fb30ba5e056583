import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { PROTOCOL } from "../../src/lib/bridge/protocol";

// As the bridge script is before the build writes the protocol names in.
export const bridgeSource = readFileSync(
  join(
    dirname(fileURLToPath(import.meta.url)),
    "../../../shell/bridge/bridge.js",
  ),
  "utf8",
);

export const CALL_KEY = "k3y-0f-th1s-run";
export const ORIGIN = "http://app.localhost";

export interface ShellBridge {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(handler: (value: unknown) => void, once?: boolean): number;
  cleanupCallback(id: number): void;
  wireFormMethod: string;
}

// Each test gets a fresh window: the bridge object cannot be redefined.
export function loadBridge(
  setup: {
    fetch?: (url: string, init: RequestInit) => Promise<Response>;
    postMessage?: (text: string) => void;
  } = {},
) {
  const dom = new JSDOM("<!doctype html><html><body></body></html>", {
    url: `${ORIGIN}/index.html`,
    runScripts: "outside-only",
  });
  const win = dom.window as any;
  win.Headers = Headers;
  if (setup.fetch) win.fetch = setup.fetch;
  if (setup.postMessage) {
    win.webkit = {
      messageHandlers: {
        [PROTOCOL.message_handler]: { postMessage: setup.postMessage },
      },
    };
  }
  win.eval(
    bridgeSource
      .replace('"@@PROTOCOL@@"', JSON.stringify(PROTOCOL))
      .replace('"@@CALL_KEY@@"', JSON.stringify(CALL_KEY)),
  );
  return { win, bridge: win[PROTOCOL.bridge_object] as ShellBridge };
}

export function callbackNames(win: object): string[] {
  return Object.getOwnPropertyNames(win).filter((name) => /^_\d+$/.test(name));
}

export function answer(
  body: BodyInit | null,
  headers: Record<string, string>,
): Promise<Response> {
  return Promise.resolve(new Response(body, { headers }));
}
