import { useCallback } from "react";
import { useAtomValue, useSetAtom } from "jotai";
import { logsAtom, type LogEntry } from "./logs-atom";

export interface Logs {
  logs: LogEntry[];
  addLog: (message: string) => void;
  clearLogs: () => void;
}

export function useLogs(): Logs {
  const logs = useAtomValue(logsAtom);
  const setLogs = useSetAtom(logsAtom);
  const addLog = useCallback(
    (message: string) => {
      console.log(message);
      // Built from the list as it is now, so lines of interleaved flows all
      // land, in the order of the calls.
      setLogs((current) => [...current, { time: new Date(), message }]);
    },
    [setLogs],
  );
  const clearLogs = useCallback(() => setLogs([]), [setLogs]);
  return { logs, addLog, clearLogs };
}
