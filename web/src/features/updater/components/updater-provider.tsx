import { useEffect, type ReactNode } from "react";
import { useLogs } from "@/features/logs";
import { unawaited } from "@/lib/unawaited";
import { checkForUpdate } from "../api/check-for-update";

export const SECOND_UPDATE_CHECK_MS = 300_000;

// Looks for a new release at start and once more five minutes later; the
// timer is not armed again.
export function UpdaterProvider({ children }: { children: ReactNode }) {
  const { addLog } = useLogs();
  useEffect(() => {
    unawaited(checkForUpdate(addLog));
    const secondCheck = setTimeout(
      () => unawaited(checkForUpdate(addLog)),
      SECOND_UPDATE_CHECK_MS,
    );
    return () => clearTimeout(secondCheck);
  }, [addLog]);
  return children;
}
