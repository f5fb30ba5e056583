import { openFileDialog } from "@/lib/bridge";

// The absolute path of the picked show file, or nothing when cancelled.
export async function selectShowFile(): Promise<string | undefined> {
  const path = await openFileDialog({
    directory: false,
    multiple: false,
    filters: [{ name: "QORV", extensions: ["qorv"] }],
    title: "Select QORV project file",
  });
  return path ?? undefined;
}
