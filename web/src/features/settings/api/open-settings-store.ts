import { loadStore, type SettingsStoreHandle } from "@/lib/bridge";

// Loading the same name again reaches the store the shell already holds open.
export function openSettingsStore(): Promise<SettingsStoreHandle> {
  return loadStore("settings.json", { autoSave: false });
}
