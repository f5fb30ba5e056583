import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { FileWatcherProvider } from "@/features/file-watcher";
import { MainPage } from "@/features/main-page";
import { UpdaterProvider } from "@/features/updater";

// Mounted once; closing the window only hides it, so the page and its
// state live as long as the program.
export function renderRoot(): void {
  const container = document.getElementById("root");
  if (!container) throw new Error('Element "root" not found');
  const queryClient = new QueryClient();
  createRoot(container).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <FileWatcherProvider>
          <UpdaterProvider>
            <MainPage />
          </UpdaterProvider>
        </FileWatcherProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}
