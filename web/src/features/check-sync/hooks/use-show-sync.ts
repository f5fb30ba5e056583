import { useMemo } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useLogs } from "@/features/logs";
import { checkNow, syncNow, type Reporting } from "../callers";

export interface ShowSync {
  checkNow: () => Promise<void>;
  syncNow: () => Promise<void>;
}

// The operator's check and sync, reporting to this page's log and cache.
export function useShowSync(): ShowSync {
  const { addLog } = useLogs();
  const queryClient = useQueryClient();
  return useMemo(() => {
    const reporting: Reporting = { addLog, queryClient };
    return {
      checkNow: () => checkNow(reporting),
      syncNow: () => syncNow(reporting),
    };
  }, [addLog, queryClient]);
}
