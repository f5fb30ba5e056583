import type { CSSProperties } from "react";
import { Toaster } from "sonner";

// Toasts take the palette's popover colours as they apply inside the dark
// main area; the library's own theme follows the system's preference.
const paletteColours = {
  "--normal-bg": "var(--popover)",
  "--normal-text": "var(--popover-foreground)",
  "--normal-border": "var(--border)",
} as CSSProperties;

export function ToastArea() {
  return (
    <Toaster
      theme="system"
      position="bottom-right"
      visibleToasts={3}
      duration={4000}
      className="toaster group"
      style={paletteColours}
    />
  );
}
