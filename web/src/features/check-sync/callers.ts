import { toast } from "sonner";
import { requestPluginInstall } from "@/lib/bridge";
import { unawaited } from "@/lib/unawaited";
import { reloadBackups } from "@/features/backups";
import type { Reporting } from "@/lib/reporting";
import {
  notifyPluginUpdate,
  notifyShowOutOfSync,
} from "@/features/notifications";
import { checkOrSync } from "./api/check-or-sync";
import { classify, reasonText } from "./api/outcome";

export type { Reporting };

const CHECKING = "Checking with Brevindel...";
const SYNCING = "Syncing with Brevindel...";
const IN_SYNC = "Show is in sync with Brevindel";
const UNREACHABLE = "Unable to connect to Brevindel";
const OUT_OF_SYNC = "Show is out of sync with Brevindel.";
const PLUGIN_OUT_OF_DATE = "Plugin is out of date. Please update now.";
const PLUGIN_MISSING =
  "Plugin is out of date or not installed. Please install now.";

function installAction(label: string) {
  return { label, onClick: () => unawaited(requestPluginInstall()) };
}

// The operator's check answers with a toast for every outcome it can sort
// but an unreachable server; a background check toasts only findings, and
// raises a desktop notification after the toast.
async function check(reporting: Reporting, background: boolean) {
  const { addLog } = reporting;
  addLog(CHECKING);
  const outcome = await checkOrSync(true);
  console.log(outcome);
  switch (classify(outcome)) {
    case "success":
      addLog(IN_SYNC);
      if (!background) toast.success(IN_SYNC);
      break;
    case "pluginError":
      addLog(reasonText(outcome));
      toast(PLUGIN_OUT_OF_DATE, {
        action: installAction("Update Plugin"),
        duration: 10000,
      });
      if (background) await notifyPluginUpdate();
      break;
    case "unreachable":
      addLog(UNREACHABLE);
      break;
    case "other": {
      addLog(reasonText(outcome));
      const sync = background ? backgroundSync : syncNow;
      toast(OUT_OF_SYNC, {
        action: {
          label: "Sync Now",
          onClick: () => unawaited(sync(reporting)),
        },
        duration: background ? 10000 : 5000,
      });
      if (background) await notifyShowOutOfSync();
      break;
    }
  }
}

export function checkNow(reporting: Reporting): Promise<void> {
  return check(reporting, false);
}

export function backgroundCheck(reporting: Reporting): Promise<void> {
  return check(reporting, true);
}

export async function syncNow(reporting: Reporting): Promise<void> {
  const { addLog } = reporting;
  addLog(SYNCING);
  const outcome = await checkOrSync(false);
  reloadBackups(reporting.queryClient);
  switch (classify(outcome)) {
    case "success":
      addLog(IN_SYNC);
      toast.success(IN_SYNC);
      break;
    case "pluginError":
      console.error(reasonText(outcome));
      addLog(reasonText(outcome));
      toast(PLUGIN_MISSING, {
        action: installAction("Install Plugin"),
        duration: 10000,
      });
      break;
    case "unreachable":
    case "other":
      addLog(reasonText(outcome));
      break;
  }
}

// Answers a background finding the operator acted on from its toast; it
// only logs, whatever the outcome.
export async function backgroundSync(reporting: Reporting): Promise<void> {
  const { addLog } = reporting;
  addLog(SYNCING);
  const outcome = await checkOrSync(false);
  reloadBackups(reporting.queryClient);
  addLog(outcome.result ? IN_SYNC : reasonText(outcome));
}
