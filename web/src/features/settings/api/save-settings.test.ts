import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import {
  installFakeBridge,
  type CommandHandler,
} from "../../../../test/fake-bridge";
import { saveSettings } from "./save-settings";

const values = {
  brevindel: "192.168.0.2",
  qorv: "C:\\show.qorv",
  autostart: true,
};

function settingsBridge(
  liveAutostart: boolean,
  overrides: Record<string, CommandHandler> = {},
) {
  return installFakeBridge({
    "plugin:store|load": () => 1,
    "plugin:store|set": () => null,
    "plugin:store|save": () => null,
    "plugin:autostart|is_enabled": () => liveAutostart,
    "plugin:autostart|enable": () => null,
    "plugin:autostart|disable": () => null,
    ...overrides,
  });
}

const storeSteps = [
  {
    cmd: "plugin:store|load",
    args: { path: "settings.json", autoSave: false },
  },
  {
    cmd: "plugin:store|set",
    args: { rid: 1, key: "brevindel", value: values.brevindel },
  },
  {
    cmd: "plugin:store|set",
    args: { rid: 1, key: "qorv", value: values.qorv },
  },
  { cmd: "plugin:store|save", args: { rid: 1 } },
  { cmd: "plugin:autostart|is_enabled", args: {} },
];

describe("saveSettings", () => {
  let success: ReturnType<typeof vi.spyOn>;
  let log: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    success = vi.spyOn(toast, "success").mockImplementation(() => 1);
    log = vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    { live: false, wanted: true, switch: "plugin:autostart|enable" },
    { live: true, wanted: false, switch: "plugin:autostart|disable" },
  ])(
    "stores both keys, saves, then turns autostart to $wanted",
    async ({ live, wanted, switch: cmd }) => {
      const fake = settingsBridge(live);
      await saveSettings({ ...values, autostart: wanted });
      expect(fake.calls).toEqual([...storeSteps, { cmd, args: {} }]);
      expect(log).toHaveBeenCalledWith(
        "Autostart setting changed, updating",
        wanted,
      );
      expect(success).toHaveBeenCalledWith("Settings saved successfully");
    },
  );

  it("leaves the registration alone when it already matches", async () => {
    const fake = settingsBridge(true);
    await saveSettings(values);
    expect(fake.calls).toEqual(storeSteps);
    expect(log).not.toHaveBeenCalled();
    expect(success).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["plugin:store|load", 1],
    ["plugin:store|set", 2],
    ["plugin:store|save", 4],
    ["plugin:autostart|is_enabled", 5],
    ["plugin:autostart|enable", 6],
  ])(
    "stops at a failing %s and rejects with its text, without a toast",
    async (failing, callsMade) => {
      const failure = "Access is denied. (os error 5)";
      const fake = settingsBridge(false, {
        [failing]: () => Promise.reject(failure),
      });
      await expect(saveSettings(values)).rejects.toBe(failure);
      expect(fake.calls).toHaveLength(callsMade);
      expect(fake.calls.at(-1)?.cmd).toBe(failing);
      expect(success).not.toHaveBeenCalled();
    },
  );
});
