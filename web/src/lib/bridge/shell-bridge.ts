// The object the shell's bridge script places on the page before the page's
// own script runs.

import { PROTOCOL } from "./protocol";

export type CallArguments =
  Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[];

export interface CallOptions {
  headers?: HeadersInit;
}

export interface ShellBridge {
  invoke(
    cmd: string,
    args?: CallArguments,
    options?: CallOptions,
  ): Promise<unknown>;
  transformCallback<T>(handler: (value: T) => void, once?: boolean): number;
  cleanupCallback(id: number): void;
}

// An object offering a method of this name is sent as what the method returns.
export const WIRE_FORM = PROTOCOL.serialize_method;

export function shellBridge(): ShellBridge {
  return (window as unknown as Record<string, ShellBridge>)[
    PROTOCOL.bridge_object
  ];
}
