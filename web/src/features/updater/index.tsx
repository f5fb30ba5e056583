import type { ReactNode } from "react";

// The update check and offer plug in here.
export function UpdaterProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
