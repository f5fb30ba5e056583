import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  act,
  render,
  renderHook,
  screen,
  within,
} from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { getDefaultStore } from "jotai";
import { logsAtom, LogsPanel, useLogs } from ".";

const tick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function rows(): string[] {
  const body = screen.getByRole("region", { name: "Logs" });
  return within(body)
    .getAllByText(/./, { selector: "div > span:last-child, p" })
    .map((cell) => cell.parentElement!.textContent!);
}

describe("activity log", () => {
  beforeEach(() => {
    getDefaultStore().set(logsAtom, []);
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ["Date"] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("keeps the order of the calls across interleaved flows", async () => {
    render(<LogsPanel />);
    const { result } = renderHook(() => useLogs());
    const flow = async (name: string, steps: number, pause: number) => {
      for (let step = 1; step <= steps; step++) {
        result.current.addLog(`${name} ${step}`);
        for (let i = 0; i < pause; i++) await tick();
      }
    };
    vi.setSystemTime(new Date(2024, 2, 5, 15, 7, 59));
    await act(() => Promise.all([flow("check", 3, 2), flow("sync", 2, 3)]));
    vi.setSystemTime(new Date(2024, 2, 5, 9, 5, 0));
    act(() => result.current.addLog("Settings have been updated"));
    expect(rows()).toEqual([
      "3:07 PMcheck 1",
      "3:07 PMsync 1",
      "3:07 PMcheck 2",
      "3:07 PMsync 2",
      "3:07 PMcheck 3",
      "9:05 AMSettings have been updated",
    ]);
    expect(console.log).toHaveBeenCalledWith("Settings have been updated");
  });

  it("Clear empties the list without logging, also when already empty", async () => {
    const user = userEvent.setup();
    render(<LogsPanel />);
    expect(rows()).toEqual(["Logs empty"]);
    await user.click(screen.getByRole("button", { name: "Clear" }));
    expect(getDefaultStore().get(logsAtom)).toEqual([]);
    const { result } = renderHook(() => useLogs());
    act(() => {
      result.current.addLog("one");
      result.current.addLog("two");
    });
    expect(rows()).toHaveLength(2);
    await user.click(screen.getByRole("button", { name: "Clear" }));
    expect(rows()).toEqual(["Logs empty"]);
    expect(getDefaultStore().get(logsAtom)).toEqual([]);
  });
});
