import { autostartIsEnabled } from "@/lib/bridge";
import type { ConnectorSettings } from "../schema";
import { openSettingsStore } from "./open-settings-store";
import { PROGRAM_FACTS } from "@/lib/program-facts";

// An unset or emptied key reads as the empty text; anything else, even a
// value of the wrong kind from a hand-edited file, is left for validation.
function storedText(value: unknown): string {
  return (value || "") as string;
}

export async function readStoredSettings(): Promise<ConnectorSettings> {
  const autostart = await autostartIsEnabled();
  const store = await openSettingsStore();
  const brevindel = await store.get(PROGRAM_FACTS.settings_server_key);
  const qorv = await store.get(PROGRAM_FACTS.settings_show_file_key);
  return {
    autostart: autostart === true,
    brevindel: storedText(brevindel),
    qorv: storedText(qorv),
  };
}
