import { useEffect, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useLogs } from "@/features/logs";
import { backgroundCheck, type Reporting } from "@/features/check-sync";
import { unawaited } from "@/lib/unawaited";
import { startWatcher, stopWatcher } from "../api/show-file-watch";

export const WATCHER_START_MS = 1000;
export const SECOND_CHECK_MS = 300_000;

// Checks the show file at start and once more five minutes later, and from
// one second after start on every modification the watch reports. Neither
// timer is armed again.
export function FileWatcherProvider({ children }: { children: ReactNode }) {
  const { addLog } = useLogs();
  const queryClient = useQueryClient();
  useEffect(() => {
    const reporting: Reporting = { addLog, queryClient };
    const check = () => backgroundCheck(reporting);
    const watcherTimer = setTimeout(
      () => unawaited(startWatcher(check)),
      WATCHER_START_MS,
    );
    unawaited(check());
    const secondCheckTimer = setTimeout(
      () => unawaited(check()),
      SECOND_CHECK_MS,
    );
    return () => {
      clearTimeout(watcherTimer);
      unawaited(stopWatcher());
      clearTimeout(secondCheckTimer);
    };
  }, [addLog, queryClient]);
  return children;
}
