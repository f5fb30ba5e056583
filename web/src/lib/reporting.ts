import type { QueryClient } from "@tanstack/react-query";

// Where the page's flows report: the activity log, and the query cache whose
// lists their work changes.
export interface Reporting {
  addLog: (message: string) => void;
  queryClient: QueryClient;
}
