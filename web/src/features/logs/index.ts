export { logsAtom, type LogEntry } from "./logs-atom";
export { useLogs, type Logs } from "./use-logs";
export { LogsPanel } from "./logs-panel";
