import { describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { getDefaultStore } from "jotai";
import { toast } from "sonner";
import { logsAtom } from "@/features/logs";
import {
  channelCallback,
  installFakeBridge,
  type FakeBridge,
} from "../../../test/fake-bridge";
import { quietClockAt } from "../../../test/quiet-clock";
import { checkForUpdate, installUpdate, UpdaterProvider } from ".";

vi.mock("sonner", () => ({ toast: vi.fn() }));
vi.mock("@/features/notifications", () => ({
  notifyAppUpdate: vi.fn(async () => events.push("notify app update")),
}));

// Everything the operator could see, in the order it happened.
let events: string[] = [];

quietClockAt(new Date(2026, 1, 1, 9, 3, 7));

const UPDATE = {
  rid: 4,
  currentVersion: "0.1.1",
  version: "0.2.0",
  date: null,
  body: null,
  rawJson: {},
};

type Progress = Record<string, unknown>;

// The updater service: a release when `available`, whose download sends the
// given progress messages and then answers or fails.
function installUpdater(
  available: boolean,
  progress: Progress[] = [],
  outcome: "installed" | string = "installed",
): FakeBridge {
  events = [];
  getDefaultStore().set(logsAtom, []);
  vi.mocked(toast).mockImplementation((text, options) => {
    const action = options?.action as { label: string };
    events.push(`toast ${text} [${action.label}] ${options?.duration}`);
    return 1;
  });
  vi.mocked(console.log).mockImplementation((line: string) => {
    if (line.startsWith("downloaded")) events.push(`console ${line}`);
  });
  return installFakeBridge({
    "plugin:updater|check": () => (available ? UPDATE : null),
    "plugin:updater|download_and_install": (args) => {
      const send = channelCallback(args.onEvent);
      progress.forEach((message, index) => send({ index, message }));
      if (outcome !== "installed") throw outcome;
      return null;
    },
    "plugin:process|restart": () => {
      events.push("restart");
      return null;
    },
  });
}

const log = (message: string) => events.push(`log ${message}`);
const commands = (bridge: FakeBridge) => bridge.calls.map((c) => c.cmd);

describe("checkForUpdate", () => {
  it("offers a newer release in the log, a toast and a notification", async () => {
    installUpdater(true);
    await checkForUpdate(log);
    expect(events).toEqual([
      "log A new update is available",
      "toast A new update is available. [Update] 300000",
      "notify app update",
    ]);
  });

  it("shows nothing without a release, and lets a failed check end unseen", async () => {
    const bridge = installUpdater(false);
    await checkForUpdate(log);
    bridge.handle("plugin:updater|check", () => {
      throw "Could not fetch a valid release JSON from the remote";
    });
    await expect(checkForUpdate(log)).rejects.toBe(
      "Could not fetch a valid release JSON from the remote",
    );
    expect(events).toEqual([]);
  });

  it("the toast's Update installs the release", async () => {
    const bridge = installUpdater(true, [{ event: "Finished" }]);
    await checkForUpdate(log);
    const options = vi.mocked(toast).mock.calls[0]?.[1];
    const action = options?.action as { onClick: (event: unknown) => void };
    await act(async () => action.onClick(new MouseEvent("click")));
    expect(commands(bridge)).toEqual([
      "plugin:updater|check",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });
});

describe("installUpdate", () => {
  const started = (contentLength: number | null) => ({
    event: "Started",
    data: { contentLength },
  });
  const chunk = (chunkLength: number) => ({
    event: "Progress",
    data: { chunkLength },
  });
  const finished = { event: "Finished" };

  it.each([
    {
      name: "with a length",
      progress: [started(10), chunk(4), chunk(6), finished],
      total: "10",
    },
    {
      name: "without a length the total is 0",
      progress: [started(null), chunk(4), chunk(6), finished],
      total: "0",
    },
  ])("logs each step and restarts: $name", async ({ progress, total }) => {
    installUpdater(true, progress);
    await installUpdate(log);
    expect(events).toEqual([
      "log Downloading update...",
      `console downloaded 4 from ${total}`,
      `console downloaded 10 from ${total}`,
      "log Download finished. Installing...",
      "log Update installed successfully, relaunching...",
      "restart",
    ]);
  });

  it("an empty download that fails to install ends after its one line", async () => {
    installUpdater(true, [finished], "invalid updater binary format");
    await expect(installUpdate(log)).rejects.toBe(
      "invalid updater binary format",
    );
    expect(events).toEqual(["log Download finished. Installing..."]);
  });

  it("does nothing when the release was withdrawn since the offer", async () => {
    const bridge = installUpdater(false);
    await installUpdate(log);
    expect(commands(bridge)).toEqual(["plugin:updater|check"]);
    expect(events).toEqual([]);
  });
});

describe("UpdaterProvider", () => {
  it("checks at mount and once more after five minutes, then never by itself", async () => {
    const bridge = installUpdater(false);
    const checks = () =>
      commands(bridge).filter((c) => c === "plugin:updater|check").length;
    const view = render(
      <UpdaterProvider>
        <p>the page</p>
      </UpdaterProvider>,
    );
    expect(screen.getByText("the page")).toBeInTheDocument();
    const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    await elapse(0);
    expect(checks()).toBe(1);
    await elapse(299_999);
    expect(checks()).toBe(1);
    await elapse(1);
    expect(checks()).toBe(2);
    await elapse(3_600_000);
    expect(checks()).toBe(2);
    view.unmount();
  });

  it("unmounted before five minutes: no second check", async () => {
    const bridge = installUpdater(false);
    const view = render(<UpdaterProvider>page</UpdaterProvider>);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(bridge.calls).toHaveLength(1);
  });
});
