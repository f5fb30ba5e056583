import { toast } from "sonner";
import { notifyAppUpdate } from "@/features/notifications";
import { updaterCheck } from "@/lib/bridge";
import { unawaited } from "@/lib/unawaited";
import { installUpdate } from "./install-update";

export const UPDATE_TOAST_MS = 300_000;

// Offers a newer release: a log line, a toast whose "Update" installs it,
// and a desktop notification. Nothing is shown when there is none.
export async function checkForUpdate(
  addLog: (message: string) => void,
): Promise<void> {
  const update = await updaterCheck();
  if (!update) return;
  addLog("A new update is available");
  toast("A new update is available.", {
    action: {
      label: "Update",
      onClick: () => unawaited(installUpdate(addLog)),
    },
    duration: UPDATE_TOAST_MS,
  });
  await notifyAppUpdate();
}
