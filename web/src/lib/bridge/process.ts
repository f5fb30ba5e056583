import { invoke } from "./invoke";

// The process service ends the program and starts it anew.
export async function processRestart(): Promise<void> {
  await invoke("plugin:process|restart");
}
