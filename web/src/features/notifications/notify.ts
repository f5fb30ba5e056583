import { ensureNotificationPermission } from "./permission";

export type NotificationRequest = NotificationOptions & { title: string };

export function showNotification(request: string | NotificationRequest): void {
  if (typeof request === "string") new window.Notification(request);
  else new window.Notification(request.title, request);
}

const title = "Brevindel Connector";

async function notifyIfPermitted(body: string): Promise<void> {
  if (await ensureNotificationPermission()) showNotification({ title, body });
}

export function notifyShowOutOfSync(): Promise<void> {
  return notifyIfPermitted(
    "Show is out of sync with Brevindel. Please sync now.",
  );
}

export function notifyPluginUpdate(): Promise<void> {
  return notifyIfPermitted(
    "A new plugin update is available. Please update now.",
  );
}

export function notifyAppUpdate(): Promise<void> {
  return notifyIfPermitted("A new update is available. Please update now.");
}
