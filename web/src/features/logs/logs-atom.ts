import { atom } from "jotai";

export interface LogEntry {
  time: Date;
  message: string;
}

// Lives in jotai's default store (no provider is mounted), so every part of
// the page appends to and shows the same list for the whole run.
export const logsAtom = atom<LogEntry[]>([]);
