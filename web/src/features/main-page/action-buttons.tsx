import { CircleCheck, RefreshCw } from "lucide-react";
import { ConfirmDialog } from "@/components/confirm-dialog";
import { Button } from "@/components/ui/button";
import { backupShowFile } from "@/features/backups";
import { requestPluginInstall } from "@/lib/bridge";
import { unawaited } from "@/lib/unawaited";

export interface ShowActions {
  checkNow: () => Promise<void>;
  syncNow: () => Promise<void>;
}

// The backup must exist before the install may touch the show file; a
// failed backup leaves the plugin alone.
async function backupThenInstallPlugin(): Promise<void> {
  await backupShowFile();
  await requestPluginInstall();
}

export function ActionButtons({ checkNow, syncNow }: ShowActions) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-2">
      <Button type="submit">Submit</Button>
      <div className="flex flex-wrap items-center gap-2">
        <Button
          type="button"
          variant="outline"
          onClick={() => unawaited(checkNow())}
        >
          <RefreshCw aria-hidden />
          Check
        </Button>
        <ConfirmDialog
          title="Sync with Brevindel"
          description="Are you sure you want to sync with Brevindel? This will write to the QORV file selected above. Ensure QORV is not running. A backup will be made prior to syncing."
          onConfirm={syncNow}
        >
          <Button type="button" variant="outline">
            <CircleCheck aria-hidden />
            Sync
          </Button>
        </ConfirmDialog>
        <ConfirmDialog
          title="Update Plugin"
          description="Are you sure you want to update the plugin? This will write to the QORV file selected above. Ensure QORV is not running. A backup will be made prior to updating."
          onConfirm={backupThenInstallPlugin}
        >
          <Button type="button" variant="outline">
            <CircleCheck aria-hidden />
            Update Plugin
          </Button>
        </ConfirmDialog>
      </div>
    </div>
  );
}
