import { fsRemove, pathJoin } from "@/lib/bridge";
import {
  BACKUPS_FOLDER,
  ensureBackupsFolder,
  inAppLocalData,
} from "./backup-folders";

export async function deleteBackup(name: string): Promise<void> {
  await ensureBackupsFolder();
  await fsRemove(await pathJoin(BACKUPS_FOLDER, name), inAppLocalData);
}
