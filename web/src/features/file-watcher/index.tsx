import type { ReactNode } from "react";

// The watch of the show file and the background checks plug in here.
export function FileWatcherProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
