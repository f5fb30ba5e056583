import { afterEach, beforeEach, vi } from "vitest";

/**
 * Runs each test of the file on fake timers starting at `now` (local time),
 * with the page's diagnostic console lines silenced.
 */
export function quietClockAt(now: Date): void {
  beforeEach(() => {
    vi.useFakeTimers({ now });
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
