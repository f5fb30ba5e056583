import { invoke } from "./invoke";

// True or false, or null while the desktop has not decided.
export async function notificationIsPermissionGranted(): Promise<
  boolean | null
> {
  return invoke<boolean | null>("plugin:notification|is_permission_granted");
}
