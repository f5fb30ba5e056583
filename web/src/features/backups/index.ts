// The backups list and the show file's backup plug in here.
export function BackupsPanel(): null {
  return null;
}

export async function backupShowFile(): Promise<void> {}
