import type { BaseFolder } from "./base-folder";
import { fsPathArg, type FsPath } from "./fs-path";
import { invoke } from "./invoke";

export interface PathBase {
  baseDir?: BaseFolder;
}

export interface FolderItem {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export async function fsExists(
  path: FsPath,
  options?: PathBase,
): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", {
    path: fsPathArg(path),
    options,
  });
}

export async function fsMkdir(path: FsPath, options?: PathBase): Promise<void> {
  await invoke("plugin:fs|mkdir", { path: fsPathArg(path), options });
}

export async function fsReadDir(
  path: FsPath,
  options?: PathBase,
): Promise<FolderItem[]> {
  return invoke<FolderItem[]>("plugin:fs|read_dir", {
    path: fsPathArg(path),
    options,
  });
}

// The service answers bytes: an ArrayBuffer over the call protocol, an array
// of byte values over the message channel.
export async function fsReadTextFile(
  path: FsPath,
  options?: PathBase,
): Promise<string> {
  const bytes = await invoke<ArrayBuffer | ArrayBufferView | number[]>(
    "plugin:fs|read_text_file",
    { path: fsPathArg(path), options },
  );
  return new TextDecoder("utf-8").decode(
    Array.isArray(bytes) ? Uint8Array.from(bytes) : bytes,
  );
}

export async function fsRemove(
  path: FsPath,
  options?: PathBase,
): Promise<void> {
  await invoke("plugin:fs|remove", { path: fsPathArg(path), options });
}
