import { afterEach, describe, expect, it, vi } from "vitest";
import { channelCallback } from "../../../../test/fake-bridge";
import {
  commandsOf,
  installConfiguredConnector,
} from "../../../../test/fake-connector";
import { quietClockAt } from "../../../../test/quiet-clock";
import {
  isModifyEvent,
  onShowFileEvent,
  showFileUnwatch,
  startWatcher,
  stopWatcher,
} from "./show-file-watch";

vi.mock("@/features/notifications", () => ({
  ensureNotificationPermission: vi.fn(async () => true),
}));

const SHOW = "C:\\Shows\\show.qorv";

quietClockAt(new Date(2026, 1, 1, 9, 3, 7));
afterEach(async () => {
  await stopWatcher();
});

describe("isModifyEvent", () => {
  it.each([
    [{ modify: { kind: "any" } }, true],
    [{ modify: { kind: "data", mode: "content" } }, true],
    [{ modify: { kind: "metadata", mode: "any" } }, true],
    [{ modify: { kind: "rename", mode: "from" } }, true],
    [{ modify: { kind: "rename", mode: "to" } }, true],
    [{ create: { kind: "any" } }, false],
    [{ remove: { kind: "any" } }, false],
    [{ access: { kind: "any" } }, false],
    ["any", false],
    ["other", false],
    ["modify", false],
    [null, false],
  ])("%o is a modification: %s", (kind, expected) => {
    expect(isModifyEvent(kind)).toBe(expected);
  });
});

describe("onShowFileEvent", () => {
  it.each([
    { paths: [SHOW], checks: 1 },
    { paths: ["C:\\Shows\\other.qorv"], checks: 1 },
    { paths: [], checks: 0 },
  ])(
    "a modification naming $paths starts $checks check",
    async ({ paths, checks }) => {
      const check = vi.fn(async () => {});
      await onShowFileEvent(
        { type: { modify: { kind: "any" } }, paths, attrs: {} },
        check,
      );
      expect(check).toHaveBeenCalledTimes(checks);
    },
  );
});

describe("startWatcher", () => {
  function watchBridge() {
    const world = installConfiguredConnector(SHOW, "{}");
    world.bridge.handle("plugin:fs|watch", () => 42);
    world.bridge.handle("plugin:fs|unwatch", () => null);
    return world;
  }

  it("watches the stored show file and checks on each modification it reports", async () => {
    const world = watchBridge();
    const check = vi.fn(async () => {});
    await startWatcher(check);
    const watch = world.bridge.calls.find((c) => c.cmd === "plugin:fs|watch");
    expect(watch?.args).toEqual({
      paths: [SHOW],
      options: { recursive: false, delayMs: null },
      onEvent: expect.stringMatching(/^__CHANNEL__:/),
    });
    const deliver = channelCallback(
      (watch?.args as { onEvent: string }).onEvent,
    );
    const kinds = [
      { create: { kind: "any" } },
      { modify: { kind: "any" } },
      { modify: { kind: "rename", mode: "to" } },
      { remove: { kind: "any" } },
      "other",
    ];
    kinds.forEach((type, index) =>
      deliver({ index, message: { type, paths: [SHOW], attrs: {} } }),
    );
    await vi.waitFor(() => expect(check).toHaveBeenCalledTimes(2));

    await stopWatcher();
    expect(showFileUnwatch).toBeUndefined();
    await vi.waitFor(() =>
      expect(world.bridge.calls.at(-1)).toEqual({
        cmd: "plugin:fs|unwatch",
        args: { rid: 42 },
      }),
    );
  });

  it("starts no second watch while one runs", async () => {
    const world = watchBridge();
    await startWatcher(async () => {});
    await startWatcher(async () => {});
    expect(
      commandsOf(world).filter((c) => c === "plugin:fs|watch"),
    ).toHaveLength(1);
  });

  it("sets up nothing when no show file is set", async () => {
    const world = watchBridge();
    world.store.qorv = "";
    await startWatcher(async () => {});
    expect(commandsOf(world)).not.toContain("plugin:fs|watch");
    expect(showFileUnwatch).toBeUndefined();
  });

  it("rejects with the service's refusal and leaves the slot empty", async () => {
    const world = watchBridge();
    world.bridge.handle("plugin:fs|watch", () =>
      Promise.reject(`forbidden path: ${SHOW}`),
    );
    await expect(startWatcher(async () => {})).rejects.toBe(
      `forbidden path: ${SHOW}`,
    );
    expect(showFileUnwatch).toBeUndefined();
  });
});
