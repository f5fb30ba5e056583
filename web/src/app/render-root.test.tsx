import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fake-bridge";
import { renderRoot } from "./render-root";

describe("renderRoot", () => {
  it("mounts the main page into #root and loads the stored settings", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const fake = installFakeBridge({
      "plugin:autostart|is_enabled": () => true,
      "plugin:store|load": () => 3,
      "plugin:store|get": ({ key }) =>
        key === "brevindel" ? ["10.0.0.7", true] : [null, false],
    });
    await act(async () => renderRoot());
    expect(document.querySelector("#root > main")).toHaveClass("dark");
    expect(await screen.findByDisplayValue("10.0.0.7")).toBeInTheDocument();
    expect(
      screen.getByRole("checkbox", { name: "Autostart (recommended)" }),
    ).toBeChecked();
    // Strict mode mounts twice; the settings are still read only once.
    expect(fake.calls.map((call) => call.cmd)).toEqual([
      "plugin:autostart|is_enabled",
      "plugin:store|load",
      "plugin:store|get",
      "plugin:store|get",
    ]);
  });
});
