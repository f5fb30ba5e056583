export {
  notificationPermitted,
  requestNotificationPermission,
  ensureNotificationPermission,
} from "./permission";
export {
  showNotification,
  notifyShowOutOfSync,
  notifyPluginUpdate,
  notifyAppUpdate,
  type NotificationRequest,
} from "./notify";
