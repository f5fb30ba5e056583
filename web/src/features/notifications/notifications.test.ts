import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "@/lib/bridge";
import { unawaited } from "@/lib/unawaited";
import {
  installFakeBridge,
  type CommandHandler,
} from "../../../test/fake-bridge";
import {
  notifyAppUpdate,
  notifyPluginUpdate,
  notifyShowOutOfSync,
  showNotification,
} from ".";

// What the notification service's page script puts in place of the page's
// notification constructor, as far as the page relies on it.
function installServiceScript(atLoad: "default" | "denied") {
  let permission: NotificationPermission = "default";
  class ServiceNotification {
    static get permission() {
      return permission;
    }
    static async requestPermission() {
      const answer = await invoke<string>(
        "plugin:notification|request_permission",
      );
      permission = answer.startsWith("prompt")
        ? "default"
        : (answer as NotificationPermission);
      return answer;
    }
    constructor(title: string, options: NotificationOptions = {}) {
      unawaited(
        invoke("plugin:notification|notify", {
          options: Object.freeze({ ...options, title }),
        }),
      );
    }
  }
  permission = atLoad;
  Object.defineProperty(window, "Notification", {
    value: ServiceNotification,
    configurable: true,
  });
}

const title = "Brevindel Connector";
const bodies = {
  outOfSync: "Show is out of sync with Brevindel. Please sync now.",
  plugin: "A new plugin update is available. Please update now.",
  app: "A new update is available. Please update now.",
};
const notify = (body: string) => ({
  cmd: "plugin:notification|notify",
  args: { options: { title, body } },
});
const request = { cmd: "plugin:notification|request_permission", args: {} };
const query = { cmd: "plugin:notification|is_permission_granted", args: {} };

function bridge(handlers: Record<string, CommandHandler>) {
  return installFakeBridge({
    "plugin:notification|notify": () => null,
    ...handlers,
  });
}

describe("desktop notifications", () => {
  afterEach(() => {
    Reflect.deleteProperty(window, "Notification");
  });

  it("asks once after load, then notifies straight away", async () => {
    installServiceScript("denied");
    const fake = bridge({
      "plugin:notification|request_permission": () => "granted",
    });
    await notifyShowOutOfSync();
    await notifyPluginUpdate();
    await notifyAppUpdate();
    await notifyShowOutOfSync();
    expect(fake.calls).toEqual([
      request,
      notify(bodies.outOfSync),
      notify(bodies.plugin),
      notify(bodies.app),
      notify(bodies.outOfSync),
    ]);
  });

  it.each([
    { granted: true, answer: undefined, shown: true },
    { granted: null, answer: "granted", shown: true },
    { granted: false, answer: "denied", shown: false },
    { granted: null, answer: "prompt", shown: false },
  ])(
    "while undecided: the service says $granted, a request $answer",
    async ({ granted, answer, shown }) => {
      installServiceScript("default");
      const fake = bridge({
        "plugin:notification|is_permission_granted": () => granted,
        ...(answer && {
          "plugin:notification|request_permission": () => answer,
        }),
      });
      await notifyPluginUpdate();
      expect(fake.calls).toEqual([
        query,
        ...(answer ? [request] : []),
        ...(shown ? [notify(bodies.plugin)] : []),
      ]);
    },
  );

  it("rejects with the failed query and shows nothing", async () => {
    installServiceScript("default");
    const fake = bridge({
      "plugin:notification|is_permission_granted": () =>
        Promise.reject(
          "Command plugin:notification|is_permission_granted not allowed by ACL",
        ),
    });
    await expect(notifyAppUpdate()).rejects.toMatch(/not allowed by ACL/);
    expect(fake.calls).toEqual([query]);
  });

  it("shows a bare text as the title", () => {
    installServiceScript("denied");
    const fake = bridge({});
    showNotification("Brevindel Connector");
    expect(fake.calls).toEqual([
      {
        cmd: "plugin:notification|notify",
        args: { options: { title: "Brevindel Connector" } },
      },
    ]);
  });
});
