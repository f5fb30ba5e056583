export {
  ensureAppLocalDataFolder,
  ensureBackupsFolder,
} from "./api/backup-folders";
export { writeBackup } from "./api/write-backup";
export { backupShowFile } from "./api/backup-show-file";
export {
  listBackups,
  backupsQueryKey,
  type BackupEntry,
} from "./api/list-backups";
export { restoreBackup } from "./api/restore-backup";
export { deleteBackup } from "./api/delete-backup";
