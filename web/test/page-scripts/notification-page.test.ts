// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { loadPageScript } from "./load-page-script";

const script = "notification/notification_page.js";

describe("the page's notification constructor", () => {
  it("reads denied at load and granted once the first request is answered", async () => {
    const { win, invoke } = loadPageScript(script, {
      "plugin:notification|request_permission": () => "granted",
    });
    const Notification = win.Notification;
    expect(Notification.permission).toBe("denied");
    expect(invoke).not.toHaveBeenCalled();

    await expect(Notification.requestPermission()).resolves.toBe("granted");
    expect(Notification.permission).toBe("granted");
    expect(invoke).toHaveBeenCalledWith(
      "plugin:notification|request_permission",
      undefined,
    );
  });

  it.each([
    ["prompt", "default"],
    ["prompt-with-rationale", "default"],
    ["denied", "denied"],
  ])(
    "after a request answered %s the permission reads %s",
    async (answer, permission) => {
      const { win } = loadPageScript(script, {
        "plugin:notification|request_permission": () => answer,
      });
      await expect(win.Notification.requestPermission()).resolves.toBe(answer);
      expect(win.Notification.permission).toBe(permission);
    },
  );

  it("keeps the permission read-only from outside", () => {
    const { win } = loadPageScript(script);
    expect(() =>
      win.eval(`"use strict"; Notification.permission = "granted";`),
    ).toThrow(win.TypeError);
    win.eval(`Notification.permission = "granted";`);
    expect(win.Notification.permission).toBe("denied");
  });

  it("sends the options with the title, frozen, without waiting for the answer", () => {
    let sent: any;
    const { win, invoke } = loadPageScript(script, {
      "plugin:notification|notify": (args) => {
        sent = args;
        return new Promise(() => {});
      },
    });
    const shown = new win.Notification("Brevindel Connector", {
      body: "Show is out of sync with Brevindel. Please sync now.",
    });
    expect(shown).toBeInstanceOf(win.Notification);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(sent).toEqual({
      options: {
        body: "Show is out of sync with Brevindel. Please sync now.",
        title: "Brevindel Connector",
      },
    });
    expect(Object.isFrozen(sent.options)).toBe(true);
  });

  it("reports a refused notification on the console instead of throwing", async () => {
    const { win } = loadPageScript(script);
    const error = vi.spyOn(win.console, "error").mockImplementation(() => {});
    expect(() => new win.Notification("only a title")).not.toThrow();
    await vi.waitFor(() => expect(error).toHaveBeenCalled());
  });
});
