import { useEffect, useRef, useState } from "react";
import { readStoredSettings } from "../api/read-stored-settings";
import type { ConnectorSettings } from "../schema";
import { unawaited } from "@/lib/unawaited";

// Reads the settings once, when the view is first shown. A failed read is
// left unhandled: the hook then yields nothing for the rest of the run.
export function useStoredSettings(): ConnectorSettings | undefined {
  const [settings, setSettings] = useState<ConnectorSettings>();
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    unawaited(readStoredSettings().then(setSettings));
  }, []);
  return settings;
}
