import { fsReadTextFile, pathJoin, writeFile } from "@/lib/bridge";
import { BACKUPS_FOLDER, inAppLocalData } from "./backup-folders";
import { backupShow } from "./backup-show-file";
import { storedShowFile } from "./stored-show-file";

// The show file as it is becomes a backup of its own before the chosen one
// replaces it, so a restore can itself be undone. Answers whether anything
// was restored: false when no show file is set.
export async function restoreBackup(name: string): Promise<boolean> {
  const showFile = await storedShowFile();
  if (!showFile) return false;
  await backupShow(showFile);
  console.log("Reading backup file", name);
  const text = await fsReadTextFile(
    await pathJoin(BACKUPS_FOLDER, name),
    inAppLocalData,
  );
  await writeFile(showFile, text);
  return true;
}
