import { loadStore, type SettingsStoreHandle } from "@/lib/bridge";
import { PROGRAM_FACTS } from "@/lib/program-facts";

// Loading the same name again reaches the store the shell already holds open.
export function openSettingsStore(): Promise<SettingsStoreHandle> {
  return loadStore(PROGRAM_FACTS.settings_file, { autoSave: false });
}
