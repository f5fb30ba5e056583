import type { QueryClient } from "@tanstack/react-query";
import { fsReadDir, type FolderItem } from "@/lib/bridge";
import {
  BACKUPS_FOLDER,
  ensureBackupsFolder,
  inAppLocalData,
} from "./backup-folders";
import { unawaited } from "@/lib/unawaited";

export type BackupEntry = FolderItem;

export const backupsQueryKey = ["backups"] as const;

// In the order the folder lists them; the page does not sort.
export async function listBackups(): Promise<BackupEntry[]> {
  await ensureBackupsFolder();
  const entries = await fsReadDir(BACKUPS_FOLDER, inAppLocalData);
  console.log("Entries", entries);
  const backups = entries.filter(
    (entry) => entry.isFile && entry.name.endsWith(".qorv"),
  );
  console.log("Backups", backups);
  return backups;
}

// Started, not awaited: the list on screen catches up by itself.
export function reloadBackups(queryClient: QueryClient): void {
  unawaited(queryClient.invalidateQueries({ queryKey: backupsQueryKey }));
}
