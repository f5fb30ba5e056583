import { BaseFolder, fsExists, fsMkdir } from "@/lib/bridge";

export const BACKUPS_FOLDER = "backups";
export const inAppLocalData = { baseDir: BaseFolder.AppLocalData };

// The folders are checked each time, so a folder removed while the program
// runs is made again by the next backup, listing or delete.
async function ensureFolder(path: string): Promise<void> {
  if (!(await fsExists(path, inAppLocalData))) {
    await fsMkdir(path, inAppLocalData);
  }
}

export async function ensureAppLocalDataFolder(): Promise<void> {
  await ensureFolder("");
}

export async function ensureBackupsFolder(): Promise<void> {
  await ensureAppLocalDataFolder();
  await ensureFolder(BACKUPS_FOLDER);
}
