import { BaseFolder } from "./base-folder";
import { invoke } from "./invoke";

export async function resolveAppLocalDataFolder(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", {
    directory: BaseFolder.AppLocalData,
  });
}

export async function pathJoin(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

export async function pathExtname(path: string): Promise<string> {
  return invoke<string>("plugin:path|extname", { path });
}

export async function pathBasename(
  path: string,
  ext?: string,
): Promise<string> {
  return invoke<string>("plugin:path|basename", { path, ext });
}
