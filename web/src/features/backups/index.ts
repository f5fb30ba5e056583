export { BackupsPanel } from "./components/backups-panel";
export {
  ensureAppLocalDataFolder,
  ensureBackupsFolder,
} from "./api/backup-folders";
export { writeBackup } from "./api/write-backup";
export { backupShowFile } from "./api/backup-show-file";
export {
  listBackups,
  backupsQueryKey,
  reloadBackups,
  type BackupEntry,
} from "./api/list-backups";
export { restoreBackup } from "./api/restore-backup";
export { deleteBackup } from "./api/delete-backup";
export {
  backupNow,
  confirmRestore,
  confirmDelete,
  NO_SHOW_FILE,
} from "./backup-actions";
export { storedShowFile } from "./api/stored-show-file";
