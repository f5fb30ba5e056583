import { invoke } from "./invoke";

// The program's own native commands.

export async function readFile(path: string): Promise<string> {
  return invoke<string>("read_file", { path });
}

export async function writeFile(path: string, content: string): Promise<void> {
  await invoke("write_file", { path, content });
}

export async function requestPluginInstall(): Promise<void> {
  await invoke("install_plugin");
}
