import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { renderHook, waitFor } from "@testing-library/react";
import { installFakeBridge } from "../../../../test/fake-bridge";
import { readStoredSettings } from "../api/read-stored-settings";
import { useStoredSettings } from "./use-stored-settings";

function storedBridge(
  stored: Record<string, unknown>,
  autostart: unknown = false,
) {
  return installFakeBridge({
    "plugin:autostart|is_enabled": () => autostart,
    "plugin:store|load": () => 2,
    "plugin:store|get": ({ key }: { key: string }) =>
      key in stored ? [stored[key], true] : [null, false],
  });
}

describe("useStoredSettings", () => {
  it("yields nothing until read, then the stored record, reading once", async () => {
    const fake = storedBridge(
      { brevindel: "10.0.0.7", qorv: "C:\\show.qorv" },
      true,
    );
    const { result } = renderHook(() => useStoredSettings(), {
      wrapper: StrictMode,
    });
    expect(result.current).toBeUndefined();
    await waitFor(() =>
      expect(result.current).toEqual({
        autostart: true,
        brevindel: "10.0.0.7",
        qorv: "C:\\show.qorv",
      }),
    );
    expect(fake.calls).toEqual([
      { cmd: "plugin:autostart|is_enabled", args: {} },
      {
        cmd: "plugin:store|load",
        args: { path: "settings.json", autoSave: false },
      },
      { cmd: "plugin:store|get", args: { rid: 2, key: "brevindel" } },
      { cmd: "plugin:store|get", args: { rid: 2, key: "qorv" } },
    ]);
  });
});

describe("readStoredSettings", () => {
  it.each([
    ["absent", undefined, ""],
    ["null", null, ""],
    ["false", false, ""],
    ["0", 0, ""],
    ["empty", "", ""],
    ["a text", "C:\\show.qorv", "C:\\show.qorv"],
    ["a number", 7, 7],
    ["true", true, true],
  ])("reads a stored value that is %s", async (_, value, expected) => {
    storedBridge(value === undefined ? {} : { brevindel: value, qorv: value });
    const settings = await readStoredSettings();
    expect(settings.brevindel).toEqual(expected);
    expect(settings.qorv).toEqual(expected);
  });

  it("counts only a live state of true as enabled", async () => {
    storedBridge({}, "yes");
    await expect(readStoredSettings()).resolves.toMatchObject({
      autostart: false,
    });
  });

  it.each([
    ["plugin:autostart|is_enabled", 1],
    ["plugin:store|load", 2],
    ["plugin:store|get", 3],
  ])("stops at a failing %s", async (failing, callsMade) => {
    const fake = storedBridge({ brevindel: "1.2.3.4" });
    const failure = "The system cannot find the file specified. (os error 2)";
    fake.handle(failing, () => Promise.reject(failure));
    await expect(readStoredSettings()).rejects.toBe(failure);
    expect(fake.calls).toHaveLength(callsMade);
  });
});
