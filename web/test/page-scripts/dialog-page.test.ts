// @vitest-environment node
import { describe, expect, it } from "vitest";
import { loadPageScript } from "./load-page-script";

const script = "dialog/dialog_page.js";

describe("the page's alert and confirm", () => {
  it("shows alert's text in a native message dialog and settles when it closes", async () => {
    let close!: () => void;
    const { win, invoke } = loadPageScript(script, {
      "plugin:dialog|message": () =>
        new Promise<null>((r) => (close = () => r(null))),
    });
    let settled = false;
    const shown = win.alert("Settings saved").then((v: unknown) => {
      settled = true;
      return v;
    });
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|message", {
      message: "Settings saved",
    });
    await Promise.resolve();
    expect(settled).toBe(false);
    close();
    await expect(shown).resolves.toBeUndefined();
  });

  it.each([
    [true, true],
    [false, false],
  ])(
    "confirm answers the native dialog's choice (%s)",
    async (choice, answer) => {
      const { win, invoke } = loadPageScript(script, {
        "plugin:dialog|confirm": () => choice,
      });
      await expect(win.confirm("Delete the backup?")).resolves.toBe(answer);
      expect(invoke).toHaveBeenCalledWith("plugin:dialog|confirm", {
        message: "Delete the backup?",
      });
    },
  );

  it.each([
    [[], ""],
    [[undefined], ""],
    [[null], "null"],
    [[42], "42"],
  ])("converts the arguments %j to the text %j", async (args, message) => {
    const { win, invoke } = loadPageScript(script, {
      "plugin:dialog|message": () => null,
    });
    await win.alert(...args);
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|message", { message });
  });
});
