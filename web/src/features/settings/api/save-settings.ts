import { toast } from "sonner";
import {
  autostartDisable,
  autostartEnable,
  autostartIsEnabled,
} from "@/lib/bridge";
import type { ConnectorSettings } from "../schema";
import { openSettingsStore } from "./open-settings-store";
import { PROGRAM_FACTS } from "@/lib/program-facts";

// Each step waits for the one before; a failure ends the save there, with
// the steps before it left done and no toast shown.
export async function saveSettings(values: ConnectorSettings): Promise<void> {
  const store = await openSettingsStore();
  await store.set(PROGRAM_FACTS.settings_server_key, values.brevindel);
  await store.set(PROGRAM_FACTS.settings_show_file_key, values.qorv);
  await store.save();
  // The registration's live state, not the one read when the page started.
  const enabled = await autostartIsEnabled();
  if (enabled !== values.autostart) {
    console.log("Autostart setting changed, updating", values.autostart);
    if (values.autostart) await autostartEnable();
    else await autostartDisable();
  }
  toast.success("Settings saved successfully");
}
