import { notificationIsPermissionGranted } from "@/lib/bridge";

// The page's notification constructor is the one the notification service's
// page script puts in place; its permission text is the page's answer once
// it has one.
export async function notificationPermitted(): Promise<boolean | null> {
  const { permission } = window.Notification;
  if (permission !== "default") return permission === "granted";
  return notificationIsPermissionGranted();
}

export function requestNotificationPermission(): Promise<NotificationPermission> {
  return window.Notification.requestPermission();
}

export async function ensureNotificationPermission(): Promise<boolean> {
  const permitted = await notificationPermitted();
  if (permitted === true) return true;
  return (await requestNotificationPermission()) === "granted";
}
