import { toast } from "sonner";
import type { Reporting } from "@/lib/reporting";
import { backupShowFile } from "./api/backup-show-file";
import { deleteBackup } from "./api/delete-backup";
import { reloadBackups } from "./api/list-backups";
import { restoreBackup } from "./api/restore-backup";

// Backing up or restoring with no show file set reads and writes nothing;
// the operator is told so rather than told it worked.
export const NO_SHOW_FILE = "QORV file not set";

// A failed step ends a handler after its first line: no reload, no toast.
export async function backupNow({ addLog, queryClient }: Reporting) {
  addLog("Creating backup of QORV file...");
  if (!(await backupShowFile())) {
    addLog(NO_SHOW_FILE);
    return;
  }
  reloadBackups(queryClient);
  addLog("Backup created successfully");
  toast.success("Backup created successfully");
}

export async function confirmRestore(
  { addLog, queryClient }: Reporting,
  name: string,
) {
  addLog(`Restoring backup ${name}...`);
  if (!(await restoreBackup(name))) {
    addLog(NO_SHOW_FILE);
    return;
  }
  reloadBackups(queryClient);
  addLog(`Backup ${name} restored successfully`);
  toast.success("Backup restored successfully");
}

export async function confirmDelete(
  { addLog, queryClient }: Reporting,
  name: string,
) {
  addLog(`Deleting backup ${name}...`);
  await deleteBackup(name);
  reloadBackups(queryClient);
  addLog(`Backup ${name} deleted successfully`);
  toast.success("Backup deleted successfully");
}
