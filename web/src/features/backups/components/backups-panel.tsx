import { useMemo } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowBigUp, RefreshCw, Save, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { ConfirmDialog } from "@/components/confirm-dialog";
import { useLogs } from "@/features/logs";
import type { Reporting } from "@/lib/reporting";
import { unawaited } from "@/lib/unawaited";
import { backupsQueryKey, listBackups } from "../api/list-backups";
import { backupNow, confirmDelete, confirmRestore } from "../backup-actions";

const NOTE =
  "Backups are stored locally on this device. Backups are created automatically when we make any changes. You may restore from a backup ay any time.";

// The query keeps the library's defaults: it lists again on every trigger,
// retries a failed listing and waits while the page is hidden or offline.
export function BackupsPanel() {
  const { addLog } = useLogs();
  const queryClient = useQueryClient();
  const { data: backups, refetch } = useQuery({
    queryKey: backupsQueryKey,
    queryFn: listBackups,
  });
  const reporting: Reporting = useMemo(
    () => ({ addLog, queryClient }),
    [addLog, queryClient],
  );

  // Until a first list arrives there is nothing to show, buttons included.
  if (!backups) return null;

  return (
    <section
      aria-labelledby="backups-heading"
      className="flex flex-col rounded-xl border bg-background text-foreground"
    >
      <div className="flex flex-col gap-2 p-4">
        <div className="flex items-center justify-between gap-2">
          <h2 id="backups-heading" className="text-lg font-bold">
            Backups
          </h2>
          <div className="flex gap-2">
            <Button
              variant="outline"
              size="sm"
              onClick={() => unawaited(refetch())}
            >
              <RefreshCw aria-hidden />
              Refresh
            </Button>
            <Button
              variant="outline"
              size="sm"
              onClick={() => unawaited(backupNow(reporting))}
            >
              <Save aria-hidden />
              Backup Now
            </Button>
          </div>
        </div>
        <p className="text-sm text-muted-foreground">{NOTE}</p>
      </div>
      <hr />
      <ul className="flex flex-col gap-2 p-4 text-sm">
        {backups.length === 0 ? (
          <li className="text-muted-foreground">Backups empty</li>
        ) : (
          backups.map(({ name }) => (
            <li key={name} className="flex items-center justify-between gap-2">
              <span className="min-w-0 break-all text-muted-foreground">
                {name}
              </span>
              <div className="flex shrink-0 gap-2">
                <ConfirmDialog
                  title="Restore backup"
                  description={`Are you sure you want to restore from this backup? ${name}. Ensure QORV is not running before restoring.`}
                  onConfirm={() => unawaited(confirmRestore(reporting, name))}
                >
                  <Button variant="outline" size="sm">
                    <ArrowBigUp aria-hidden />
                    Restore
                  </Button>
                </ConfirmDialog>
                <ConfirmDialog
                  title="Delete backup"
                  description={`Are you sure you want to delete this backup? ${name}`}
                  onConfirm={() => unawaited(confirmDelete(reporting, name))}
                >
                  <Button variant="outline" size="sm">
                    <Trash2 aria-hidden />
                    Delete
                  </Button>
                </ConfirmDialog>
              </div>
            </li>
          ))
        )}
      </ul>
    </section>
  );
}
