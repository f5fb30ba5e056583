import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { getDefaultStore } from "jotai";
import { toast } from "sonner";
import { logsAtom } from "@/features/logs";
import {
  commandsOf,
  installConfiguredConnector,
  type FakeConnector,
} from "../../../../test/fake-connector";
import { BackupsPanel } from "./backups-panel";

const SHOW = "C:\\Shows\\show.qorv";
const NOW = new Date(2026, 1, 1, 9, 3, 7);

let success: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW, shouldAdvanceTime: true });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  success = vi.spyOn(toast, "success").mockImplementation(() => 1);
  getDefaultStore().set(logsAtom, []);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const logLines = () =>
  getDefaultStore()
    .get(logsAtom)
    .map((e) => e.message);
const listings = (world: FakeConnector) =>
  commandsOf(world).filter((c) => c === "plugin:fs|read_dir").length;

function mount(world: FakeConnector) {
  const queryClient = new QueryClient();
  const reloads = vi.spyOn(queryClient, "invalidateQueries");
  const view = render(
    <QueryClientProvider client={queryClient}>
      <BackupsPanel />
    </QueryClientProvider>,
  );
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const rows = () =>
    screen.queryAllByRole("listitem").map((row) => row.firstChild?.textContent);
  return { view, user, rows, world, reloads };
}

async function mounted(backups: [string, string][] = []) {
  const world = installConfiguredConnector(SHOW, "current show");
  for (const [name, text] of backups) world.backups.set(name, text);
  const panel = mount(world);
  await screen.findByRole("heading", { name: "Backups" });
  return panel;
}

describe("BackupsPanel listing", () => {
  it("renders nothing until the first list, then the header, the note and one row per backup", async () => {
    const world = installConfiguredConnector(SHOW, "{}");
    world.backups.set("b.qorv", "b").set("a.qorv", "a");
    let release = () => {};
    const listed = new Promise<void>((resolve) => (release = resolve));
    const list = world.bridge.calls;
    world.bridge.handle("plugin:fs|read_dir", async () => {
      await listed;
      return [...world.backups.keys()].map((name) => ({
        name,
        isFile: true,
        isDirectory: false,
        isSymlink: false,
      }));
    });
    const { view, rows } = mount(world);
    await vi.waitFor(() => expect(list.at(-1)?.cmd).toBe("plugin:fs|read_dir"));
    expect(view.container).toBeEmptyDOMElement();

    release();
    await screen.findByRole("heading", { name: "Backups" });
    expect(screen.getByRole("button", { name: "Refresh" })).toBeVisible();
    expect(screen.getByRole("button", { name: "Backup Now" })).toBeVisible();
    expect(
      screen.getByText(
        "Backups are stored locally on this device. Backups are created automatically when we make any changes. You may restore from a backup ay any time.",
      ),
    ).toBeVisible();
    expect(rows()).toEqual(["b.qorv", "a.qorv"]);
    const row = screen.getAllByRole("listitem")[0]!;
    expect(
      within(row)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Restore", "Delete"]);
  });

  it("shows Backups empty for an empty folder", async () => {
    await mounted();
    expect(screen.getByText("Backups empty")).toBeVisible();
  });

  it("renders nothing after a first listing that fails all four attempts", async () => {
    const world = installConfiguredConnector(SHOW, "{}");
    world.bridge.handle("plugin:fs|read_dir", () =>
      Promise.reject("failed to read directory"),
    );
    const { view } = mount(world);
    await act(() => vi.advanceTimersByTimeAsync(1000 + 2000 + 4000 + 60_000));
    expect(listings(world)).toBe(4);
    expect(view.container).toBeEmptyDOMElement();
  });

  it("Refresh lists the folder again", async () => {
    const { user, rows, world } = await mounted([["a.qorv", "a"]]);
    world.backups.set("b.qorv", "made elsewhere");
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await vi.waitFor(() => expect(rows()).toEqual(["a.qorv", "b.qorv"]));
  });
});

describe("BackupsPanel actions", () => {
  it("Backup Now backs up the show file, reloads the list, logs and toasts", async () => {
    const { user, rows, world } = await mounted();
    await user.click(screen.getByRole("button", { name: "Backup Now" }));
    await vi.waitFor(() =>
      expect(rows()).toEqual(["show-2026-02-01-09-03-07.qorv"]),
    );
    expect(world.backups.get("show-2026-02-01-09-03-07.qorv")).toBe(
      "current show",
    );
    expect(logLines()).toEqual([
      "Creating backup of QORV file...",
      "Backup created successfully",
    ]);
    expect(success).toHaveBeenCalledWith("Backup created successfully");
  });

  it("Restore asks first, then restores over the show file after a safety backup", async () => {
    const name = "show-2025-12-24-18-00-00.qorv";
    const { user, rows, world } = await mounted([[name, "older show"]]);
    await user.click(screen.getByRole("button", { name: "Restore" }));
    const dialog = screen.getByRole("dialog", { name: "Restore backup" });
    expect(dialog).toHaveAccessibleDescription(
      `Are you sure you want to restore from this backup? ${name}. Ensure QORV is not running before restoring.`,
    );
    await user.click(within(dialog).getByRole("button", { name: "Confirm" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await vi.waitFor(() =>
      expect(rows()).toEqual([name, "show-2026-02-01-09-03-07.qorv"]),
    );
    expect(world.files.get(SHOW)).toBe("older show");
    expect(world.backups.get("show-2026-02-01-09-03-07.qorv")).toBe(
      "current show",
    );
    expect(logLines()).toEqual([
      `Restoring backup ${name}...`,
      `Backup ${name} restored successfully`,
    ]);
    expect(success).toHaveBeenCalledWith("Backup restored successfully");
  });

  it("Delete asks first, then removes the file and its row", async () => {
    const { user, rows, world } = await mounted([
      ["a.qorv", "a"],
      ["b.qorv", "b"],
    ]);
    await user.click(screen.getAllByRole("button", { name: "Delete" })[0]!);
    const dialog = screen.getByRole("dialog", { name: "Delete backup" });
    expect(dialog).toHaveAccessibleDescription(
      "Are you sure you want to delete this backup? a.qorv",
    );
    await user.click(within(dialog).getByRole("button", { name: "Confirm" }));
    await vi.waitFor(() => expect(rows()).toEqual(["b.qorv"]));
    expect([...world.backups.keys()]).toEqual(["b.qorv"]);
    expect(logLines()).toEqual([
      "Deleting backup a.qorv...",
      "Backup a.qorv deleted successfully",
    ]);
    expect(success).toHaveBeenCalledWith("Backup deleted successfully");
  });

  it("Cancel runs nothing", async () => {
    const { user, world } = await mounted([["a.qorv", "a"]]);
    const before = world.bridge.calls.length;
    for (const button of ["Restore", "Delete"]) {
      await user.click(screen.getByRole("button", { name: button }));
      await user.click(screen.getByRole("button", { name: "Cancel" }));
    }
    expect(world.bridge.calls).toHaveLength(before);
    expect(logLines()).toEqual([]);
  });
});

describe("BackupsPanel handlers that cannot finish", () => {
  it.each([
    {
      action: "Backup Now",
      lines: ["Creating backup of QORV file...", "QORV file not set"],
    },
    {
      action: "Restore",
      lines: ["Restoring backup a.qorv...", "QORV file not set"],
    },
  ])(
    "$action with no show file set says so and claims no success",
    async ({ action, lines }) => {
      const { user, world, reloads } = await mounted([["a.qorv", "a"]]);
      world.store.qorv = "";
      await user.click(screen.getByRole("button", { name: action }));
      const dialog = screen.queryByRole("dialog");
      if (dialog) {
        await user.click(
          within(dialog).getByRole("button", { name: "Confirm" }),
        );
      }
      await vi.waitFor(() => expect(logLines()).toEqual(lines));
      expect(success).not.toHaveBeenCalled();
      expect(reloads).not.toHaveBeenCalled();
      expect(world.files.get(SHOW)).toBe("current show");
      expect([...world.backups.keys()]).toEqual(["a.qorv"]);
    },
  );

  it.each([
    { action: "Delete", line: "Deleting backup a.qorv..." },
    { action: "Restore", line: "Restoring backup a.qorv..." },
  ])(
    "$action of a backup removed meanwhile logs only its first line",
    async ({ action, line }) => {
      const { user, world, reloads } = await mounted([["a.qorv", "a"]]);
      world.backups.delete("a.qorv");
      await user.click(screen.getByRole("button", { name: action }));
      await user.click(screen.getByRole("button", { name: "Confirm" }));
      await vi.waitFor(() => expect(console.error).toHaveBeenCalled());
      expect(logLines()).toEqual([line]);
      expect(success).not.toHaveBeenCalled();
      expect(reloads).not.toHaveBeenCalled();
      expect(world.files.get(SHOW)).toBe("current show");
    },
  );
});
