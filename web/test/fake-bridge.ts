import type { CallArguments, ShellBridge } from "@/lib/bridge/shell-bridge";
import { PROTOCOL } from "@/lib/bridge/protocol";

// A command handler sees the arguments as the native side would: after JSON
// conversion (undefined members dropped, channels as their reference).
export type CommandHandler = (args: any) => unknown;

export interface FakeBridge {
  /** Every call made, in order, with its arguments as sent. */
  calls: { cmd: string; args: unknown }[];
  /** Commands the test did not expect; any entry fails the test. */
  unexpected: string[];
  handle(cmd: string, handler: CommandHandler): void;
}

let current: FakeBridge | undefined;

// Byte arrays among the arguments travel as lists of byte values.
function bytesAsLists(_key: string, value: unknown): unknown {
  if (value instanceof Uint8Array) return Array.from(value);
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  return value;
}

function toWire(args: CallArguments): unknown {
  if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return args;
  return JSON.parse(JSON.stringify(args, bytesAsLists) ?? "null");
}

export function installFakeBridge(
  handlers: Record<string, CommandHandler> = {},
): FakeBridge {
  const table = new Map(Object.entries(handlers));
  const fake: FakeBridge = {
    calls: [],
    unexpected: [],
    handle: (cmd, handler) => table.set(cmd, handler),
  };
  const bridge: ShellBridge = {
    async invoke(cmd, args = {}) {
      const wire = toWire(args);
      fake.calls.push({ cmd, args: wire });
      const handler = table.get(cmd);
      if (!handler) {
        fake.unexpected.push(cmd);
        throw `Command ${cmd} was not expected by this test`;
      }
      return handler(wire);
    },
    transformCallback(handler, once = false) {
      const id = Math.floor(Math.random() * 0x100000000);
      const name = PROTOCOL.callback_prefix + id;
      Object.defineProperty(window, name, {
        value: (value: never) => {
          if (once) Reflect.deleteProperty(window, name);
          handler(value);
        },
        configurable: true,
      });
      return id;
    },
    cleanupCallback(id) {
      Reflect.deleteProperty(window, PROTOCOL.callback_prefix + id);
    },
  };
  Object.defineProperty(window, PROTOCOL.bridge_object, {
    value: bridge,
    configurable: true,
  });
  current = fake;
  return fake;
}

export function removeFakeBridge(): FakeBridge | undefined {
  const fake = current;
  current = undefined;
  if (typeof window === "undefined") return fake;
  Reflect.deleteProperty(window, PROTOCOL.bridge_object);
  const prefix = PROTOCOL.callback_prefix;
  for (const name of Object.getOwnPropertyNames(window)) {
    if (name.startsWith(prefix) && /^\d+$/.test(name.slice(prefix.length))) {
      Reflect.deleteProperty(window, name);
    }
  }
  return fake;
}

/** Calls the page-global callback of a channel sent by its reference. */
export function channelCallback(
  reference: unknown,
): (message: unknown) => void {
  const text = String(reference);
  const prefix = PROTOCOL.channel_reference_prefix;
  const id = text.startsWith(prefix) ? text.slice(prefix.length) : text;
  const callback = (window as unknown as Record<string, unknown>)[
    PROTOCOL.callback_prefix + id
  ];
  if (typeof callback !== "function") {
    throw new Error(`channel ${id} has no callback`);
  }
  return callback as (message: unknown) => void;
}
