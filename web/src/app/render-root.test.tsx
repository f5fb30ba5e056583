import { act, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fake-bridge";
import { renderRoot } from "./render-root";

describe("renderRoot", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    Reflect.deleteProperty(window, "Notification");
  });

  it("mounts the main page once, in the dark palette, with the stored settings", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    // A desktop that refuses notifications: the start-up check raises none.
    Object.defineProperty(window, "Notification", {
      value: { permission: "denied", requestPermission: async () => "denied" },
      configurable: true,
    });
    document.body.innerHTML = '<div id="root"></div>';
    const fake = installFakeBridge({
      "plugin:autostart|is_enabled": () => true,
      "plugin:store|load": () => 3,
      "plugin:store|get": ({ key }) =>
        key === "brevindel" ? ["10.0.0.7", true] : [null, false],
      "plugin:fs|exists": () => false,
      "plugin:fs|mkdir": () => null,
      "plugin:fs|read_dir": () => [],
      // No newer release: the start-up update check shows nothing.
      "plugin:updater|check": () => null,
    });
    await act(async () => renderRoot());
    expect(document.querySelector("#root > main")).toHaveClass("dark");
    expect(await screen.findByDisplayValue("10.0.0.7")).toBeInTheDocument();
    expect(
      screen.getByRole("checkbox", { name: "Autostart (recommended)" }),
    ).toBeChecked();
    // The work inside the page starts first; strict mode's second mount
    // reads the settings no second time.
    const commands = fake.calls.map((call) => call.cmd);
    expect(commands[0]).toBe("plugin:autostart|is_enabled");
    expect(
      commands.filter((cmd) => cmd === "plugin:autostart|is_enabled"),
    ).toHaveLength(1);
  });
});
