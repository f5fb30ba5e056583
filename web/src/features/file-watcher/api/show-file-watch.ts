import { fsWatch, type StopWatching, type FolderChange } from "@/lib/bridge";
import { storedShowFile } from "@/features/backups";
import { ensureNotificationPermission } from "@/features/notifications";
import { unawaited } from "@/lib/unawaited";

export type ShowFileEvent = FolderChange;

// The stop function of the one watch of this page; empty while none runs.
export let showFileUnwatch: StopWatching | undefined;

// Any change of the file's content, size, times, attributes or security, and
// either half of a rename over it; creation, removal and access are not.
export function isModifyEvent(kind: unknown): boolean {
  return typeof kind === "object" && kind !== null && "modify" in kind;
}

export async function onShowFileEvent(
  event: ShowFileEvent,
  backgroundCheck: () => Promise<void>,
): Promise<void> {
  if (!isModifyEvent(event.type) || event.paths.length === 0) return;
  console.log(event);
  console.log("File modified event, checking with Brevindel");
  // The event's path is not compared: every accepted event checks the show
  // file that the settings name now.
  await backgroundCheck();
}

// Watches the show file named when it starts; a show file set later is not
// watched before the next start. Failures are left to the caller.
export async function startWatcher(
  backgroundCheck: () => Promise<void>,
): Promise<void> {
  await ensureNotificationPermission();
  if (showFileUnwatch) return;
  const showFile = await storedShowFile();
  console.log("Watching qorv file", showFile ?? "");
  if (!showFile) return;
  showFileUnwatch = await fsWatch(showFile, (event) => {
    unawaited(onShowFileEvent(event, backgroundCheck));
  });
  console.log("Watcher started");
}

export async function stopWatcher(): Promise<void> {
  console.log("Trying to stop watcher");
  console.log("unwatcher", showFileUnwatch);
  if (!showFileUnwatch) return;
  showFileUnwatch();
  showFileUnwatch = undefined;
  console.log("Watcher stopped");
}
