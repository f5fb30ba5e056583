import { openSettingsStore } from "@/features/settings";

// The last submitted show file, never an unsaved edit in the form; nothing
// when none is set.
export async function storedShowFile(): Promise<string | undefined> {
  const store = await openSettingsStore();
  const qorv = await store.get<string>("qorv");
  return qorv || undefined;
}
