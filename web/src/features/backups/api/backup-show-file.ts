import { readFile } from "@/lib/bridge";
import { storedShowFile } from "./stored-show-file";
import { writeBackup } from "./write-backup";

export async function backupShow(showFile: string): Promise<void> {
  console.log("Reading qorv file", showFile);
  const text = await readFile(showFile);
  console.log("Backup qorv file", text);
  await writeBackup(showFile, text);
}

// Answers whether a backup was written: false when no show file is set.
export async function backupShowFile(): Promise<boolean> {
  const showFile = await storedShowFile();
  if (!showFile) return false;
  await backupShow(showFile);
  return true;
}
