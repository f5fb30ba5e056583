import { format } from "date-fns";
import {
  fsReadDir,
  pathBasename,
  pathExtname,
  pathJoin,
  resolveAppLocalDataFolder,
  writeFile,
} from "@/lib/bridge";
import {
  BACKUPS_FOLDER,
  ensureBackupsFolder,
  inAppLocalData,
} from "./backup-folders";

// Backups are written one at a time, so the folder listing that picks a name
// already holds every earlier backup of this run.
let lastWrite: Promise<unknown> = Promise.resolve();

function afterEarlierWrites<T>(write: () => Promise<T>): Promise<T> {
  const run = lastWrite.then(write, write);
  lastWrite = run.catch(() => {});
  return run;
}

function nameWithStamp(base: string, stamp: string, ext: string, n: number) {
  return n === 1 ? `${base}-${stamp}.${ext}` : `${base}-${stamp}-${n}.${ext}`;
}

// A second backup within the same second must not replace the first: the
// first name of the stamp that is free. Compared without case, since the
// folder may lie on a file system that ignores it.
async function freeName(base: string, stamp: string, ext: string) {
  const entries = await fsReadDir(BACKUPS_FOLDER, inAppLocalData);
  const taken = new Set(entries.map((entry) => entry.name.toLowerCase()));
  let n = 1;
  while (taken.has(nameWithStamp(base, stamp, ext, n).toLowerCase())) n += 1;
  return nameWithStamp(base, stamp, ext, n);
}

export async function writeBackup(
  showFile: string,
  text: string,
): Promise<void> {
  const ext = await pathExtname(showFile);
  const base = await pathBasename(showFile, `.${ext}`);
  const stamp = format(new Date(), "yyyy-MM-dd-HH-mm-ss");
  await ensureBackupsFolder();
  await afterEarlierWrites(async () => {
    const name = await freeName(base, stamp, ext);
    const target = await pathJoin(
      await resolveAppLocalDataFolder(),
      BACKUPS_FOLDER,
      name,
    );
    console.log("Backup name", name);
    console.log("Backup path", target);
    await writeFile(target, text);
  });
}
