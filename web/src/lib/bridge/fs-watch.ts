import { fsPathArg, type FsPath } from "./fs-path";
import { invoke } from "./invoke";
import { IpcChannel } from "./ipc-channel";
import { unawaited } from "@/lib/unawaited";

export interface FolderChange {
  type: unknown;
  paths: string[];
  attrs: Record<string, unknown>;
}

export interface WatchDepth {
  recursive?: boolean;
}

export type StopWatching = () => void;

export async function fsWatch(
  paths: FsPath | FsPath[],
  onEvent: (event: FolderChange) => void,
  options?: WatchDepth,
): Promise<StopWatching> {
  const pathArgs = (Array.isArray(paths) ? paths : [paths]).map(fsPathArg);
  const channel = new IpcChannel<FolderChange>(onEvent);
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
