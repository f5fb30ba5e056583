import { format } from "date-fns";
import { Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { useLogs } from "./use-logs";

export function LogsPanel() {
  const { logs, clearLogs } = useLogs();
  return (
    <section
      aria-labelledby="logs-heading"
      className="flex flex-col gap-4 rounded-xl border bg-background py-4 text-foreground"
    >
      <div className="flex w-full items-center justify-between border-b px-4 pb-4">
        <h2 id="logs-heading" className="text-lg font-bold">
          Logs
        </h2>
        <Button variant="outline" size="sm" onClick={clearLogs}>
          <Trash2 className="size-4" aria-hidden />
          Clear
        </Button>
      </div>
      <div className="flex min-h-24 flex-col gap-1 px-4 text-sm text-muted-foreground">
        {logs.length === 0 ? (
          <p>Logs empty</p>
        ) : (
          logs.map((entry, index) => (
            // Entries are only ever appended, so a position names one entry.
            <div
              key={index}
              className="grid grid-cols-[100px_minmax(100px,1fr)]"
            >
              <span>{format(entry.time, "h:mm a")}</span>
              <span className="break-words">{entry.message}</span>
            </div>
          ))
        )}
      </div>
    </section>
  );
}
