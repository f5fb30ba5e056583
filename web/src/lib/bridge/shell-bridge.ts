// The object the shell's bridge script places on the page before the page's
// own script runs.

export type InvokeArgs =
  Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[];

export interface InvokeOptions {
  headers?: HeadersInit;
}

export interface ShellBridge {
  invoke(
    cmd: string,
    args?: InvokeArgs,
    options?: InvokeOptions,
  ): Promise<unknown>;
  transformCallback<T>(handler: (value: T) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __SHELL_BRIDGE__: ShellBridge;
  }
}

// An object offering a method of this name is sent as what the method returns.
export const SERIALIZE_TO_IPC = "__shellToIpc__";

export function shellBridge(): ShellBridge {
  return window.__SHELL_BRIDGE__;
}
