import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient } from "@tanstack/react-query";
import { AppProviders } from "./providers";
import { MainPage } from "@/features/main-page/main-page";

export function renderRoot(): void {
  const container = document.getElementById("root");
  if (!container) throw new Error('Element "root" not found');
  // The page only ever shows the dark variant of its palette.
  document.documentElement.classList.add("dark");
  const queryClient = new QueryClient();
  createRoot(container).render(
    <StrictMode>
      <AppProviders queryClient={queryClient}>
        <MainPage />
      </AppProviders>
    </StrictMode>,
  );
}
