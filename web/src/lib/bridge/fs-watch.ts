import { fsPathArg, type FsPath } from "./fs-path";
import { invoke } from "./invoke";
import { IpcChannel } from "./ipc-channel";
import { unawaited } from "@/lib/unawaited";

export interface WatchEvent {
  type: unknown;
  paths: string[];
  attrs: Record<string, unknown>;
}

export interface WatchOptions {
  recursive?: boolean;
}

export type StopWatching = () => void;

export async function fsWatch(
  paths: FsPath | FsPath[],
  onEvent: (event: WatchEvent) => void,
  options?: WatchOptions,
): Promise<StopWatching> {
  const pathArgs = (Array.isArray(paths) ? paths : [paths]).map(fsPathArg);
  const channel = new IpcChannel<WatchEvent>(onEvent);
  const rid = await invoke<number>("plugin:fs|watch", {
    paths: pathArgs,
    options: { recursive: false, ...options, delayMs: null },
    onEvent: channel,
  });
  return () => {
    unawaited(fsUnwatch(rid));
  };
}

export async function fsUnwatch(rid: number): Promise<void> {
  await invoke("plugin:fs|unwatch", { rid });
}
