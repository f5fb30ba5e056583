import { invoke } from "./invoke";

export async function autostartIsEnabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}

export async function autostartEnable(): Promise<void> {
  await invoke("plugin:autostart|enable");
}

export async function autostartDisable(): Promise<void> {
  await invoke("plugin:autostart|disable");
}
