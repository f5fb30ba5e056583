import { openSettingsStore } from "@/features/settings";
import { PROGRAM_FACTS } from "@/lib/program-facts";

// The last submitted show file, never an unsaved edit in the form; nothing
// when none is set.
export async function storedShowFile(): Promise<string | undefined> {
  const store = await openSettingsStore();
  const qorv = await store.get<string>(PROGRAM_FACTS.settings_show_file_key);
  return qorv || undefined;
}
