import { describe, expect, it } from "vitest";
import { channelCallback, installFakeBridge } from "../../../test/fake-bridge";
import { processRestart, updaterCheck, type FoundUpdate } from ".";

const FOUND: FoundUpdate = {
  rid: 7,
  currentVersion: "0.1.1",
  version: "0.2.0",
  date: "2026-01-31T10:00:00Z",
  body: "notes",
  rawJson: { version: "v0.2.0" },
};

describe("updaterCheck", () => {
  it("answers a handle with the check's members, or null", async () => {
    const bridge = installFakeBridge({
      "plugin:updater|check": () => FOUND,
    });
    const update = await updaterCheck({ timeout: 5 });
    expect(bridge.calls).toEqual([
      { cmd: "plugin:updater|check", args: { timeout: 5 } },
    ]);
    expect(update).toMatchObject({ available: true, ...FOUND });
    expect(update?.downloadedBytes).toBeUndefined();

    bridge.handle("plugin:updater|check", () => null);
    expect(await updaterCheck()).toBeNull();
    expect(bridge.calls[1]).toEqual({ cmd: "plugin:updater|check", args: {} });
  });
});

describe("UpdateHandle", () => {
  async function handle(handlers: Record<string, (args: any) => unknown>) {
    const bridge = installFakeBridge({
      "plugin:updater|check": () => FOUND,
      ...handlers,
    });
    const update = await updaterCheck();
    if (!update) throw new Error("no update");
    return { bridge, update };
  }

  it("streams progress to the handler while downloading and installing", async () => {
    const seen: unknown[] = [];
    const { bridge, update } = await handle({
      "plugin:updater|download_and_install": (args) => {
        const send = channelCallback(args.onEvent);
        send({ index: 1, message: { event: "Finished" } });
        send({
          index: 0,
          message: { event: "Progress", data: { chunkLength: 3 } },
        });
        return null;
      },
    });
    await update.downloadAndInstall((event) => seen.push(event));
    expect(bridge.calls[1]).toEqual({
      cmd: "plugin:updater|download_and_install",
      args: { onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 7 },
    });
    expect(seen).toEqual([
      { event: "Progress", data: { chunkLength: 3 } },
      { event: "Finished" },
    ]);
  });

  it("installs only downloaded bytes, once, and closes both resources", async () => {
    const { bridge, update } = await handle({
      "plugin:updater|download": () => 9,
      "plugin:updater|install": () => null,
      "plugin:resources|close": () => null,
    });
    await expect(update.install()).rejects.toThrow(
      "Update.install called before Update.download",
    );
    await update.download();
    expect(update.downloadedBytes?.rid).toBe(9);
    await update.install();
    expect(update.downloadedBytes).toBeUndefined();
    await update.download();
    await update.close();
    expect(bridge.calls.slice(1)).toEqual([
      {
        cmd: "plugin:updater|download",
        args: { onEvent: expect.any(String), rid: 7 },
      },
      { cmd: "plugin:updater|install", args: { updateRid: 7, bytesRid: 9 } },
      {
        cmd: "plugin:updater|download",
        args: { onEvent: expect.any(String), rid: 7 },
      },
      { cmd: "plugin:resources|close", args: { rid: 9 } },
      { cmd: "plugin:resources|close", args: { rid: 7 } },
    ]);
  });
});

describe("processRestart", () => {
  it("asks the process service to restart", async () => {
    const bridge = installFakeBridge({ "plugin:process|restart": () => null });
    await processRestart();
    expect(bridge.calls).toEqual([{ cmd: "plugin:process|restart", args: {} }]);
  });
});
