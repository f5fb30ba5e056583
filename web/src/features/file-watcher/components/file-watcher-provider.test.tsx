import { describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { getDefaultStore } from "jotai";
import { logsAtom } from "@/features/logs";
import {
  commandsOf,
  installConfiguredConnector,
} from "../../../../test/fake-connector";
import { quietClockAt } from "../../../../test/quiet-clock";
import { FileWatcherProvider } from "./file-watcher-provider";

vi.mock("@/features/notifications", () => ({
  ensureNotificationPermission: vi.fn(async () => true),
}));

const SHOW = "C:\\Shows\\show.qorv";

quietClockAt(new Date(2026, 1, 1, 9, 3, 7));

function mount() {
  getDefaultStore().set(logsAtom, []);
  const world = installConfiguredConnector(SHOW, "{}");
  world.bridge.handle("plugin:fs|watch", () => 5);
  world.bridge.handle("plugin:fs|unwatch", () => null);
  const view = render(
    <QueryClientProvider client={new QueryClient()}>
      <FileWatcherProvider>
        <p>the page</p>
      </FileWatcherProvider>
    </QueryClientProvider>,
  );
  const count = (cmd: string) =>
    commandsOf(world).filter((c) => c === cmd).length;
  const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  return { world, view, count, elapse };
}

describe("FileWatcherProvider", () => {
  it("checks at once, watches after a second, checks again after five minutes, then never by itself", async () => {
    const { world, count, elapse } = mount();
    expect(screen.getByText("the page")).toBeInTheDocument();
    await elapse(999);
    expect(world.requests).toHaveLength(1);
    expect(count("plugin:fs|watch")).toBe(0);
    expect(
      getDefaultStore()
        .get(logsAtom)
        .map((e) => e.message),
    ).toEqual(["Checking with Brevindel...", "Show is in sync with Brevindel"]);

    await elapse(1);
    expect(count("plugin:fs|watch")).toBe(1);
    await elapse(300_000 - 1000 - 1);
    expect(world.requests).toHaveLength(1);
    await elapse(1);
    expect(world.requests).toHaveLength(2);
    await elapse(3_600_000);
    expect(world.requests).toHaveLength(2);
    expect(count("plugin:fs|watch")).toBe(1);
  });

  it("unmounted early: no watch and no second check", async () => {
    const { world, view, count, elapse } = mount();
    await elapse(500);
    view.unmount();
    await elapse(600_000);
    expect(count("plugin:fs|watch")).toBe(0);
    expect(world.requests).toHaveLength(1);
  });

  it("unmounted after the watch started: the watch is stopped", async () => {
    const { view, count, elapse } = mount();
    await elapse(1000);
    view.unmount();
    await elapse(0);
    expect(count("plugin:fs|unwatch")).toBe(1);
  });
});
