import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fake-bridge";
import { IpcChannel } from "./ipc-channel";
import { WIRE_FORM } from "./shell-bridge";

function callbackOf(channel: {
  id: number;
}): ((m: unknown) => void) | undefined {
  return (window as unknown as Record<string, (m: unknown) => void>)[
    `_${channel.id}`
  ];
}

function deliver(channel: { id: number }, ...messages: object[]): void {
  for (const message of messages) callbackOf(channel)?.(message);
}

describe("IpcChannel", () => {
  it("hands payloads to the handler in index order, each once", () => {
    installFakeBridge();
    const seen: unknown[] = [];
    const channel = new IpcChannel((payload) => seen.push(payload));
    deliver(
      channel,
      { index: 1, message: "b" },
      { index: 2, message: "c" },
      { index: 2, message: "c again" },
    );
    expect(seen).toEqual([]);
    deliver(channel, { index: 0, message: "a" });
    expect(seen).toEqual(["a", "b", "c again"]);
  });

  it("removes its callback only after the message before an early end marker", () => {
    installFakeBridge();
    const seen: unknown[] = [];
    const channel = new IpcChannel((payload) => seen.push(payload));
    deliver(
      channel,
      { index: 0, message: 0 },
      { index: 1, message: 1 },
      { index: 3, end: true },
    );
    expect(callbackOf(channel)).toBeDefined();
    deliver(channel, { index: 2, message: 2 });
    expect(seen).toEqual([0, 1, 2]);
    expect(callbackOf(channel)).toBeUndefined();
  });

  it("removes its callback at once for an end marker in turn", () => {
    installFakeBridge();
    const channel = new IpcChannel();
    deliver(channel, { index: 0, message: "x" }, { index: 1, end: true });
    expect(callbackOf(channel)).toBeUndefined();
  });

  it("uses the handler set at the moment of each delivery", () => {
    installFakeBridge();
    const seen: string[] = [];
    const channel = new IpcChannel<string>();
    deliver(channel, { index: 0, message: "to nobody" });
    channel.onmessage = (payload) => seen.push(`first ${payload}`);
    deliver(channel, { index: 1, message: "b" });
    channel.onmessage = (payload) => seen.push(`second ${payload}`);
    deliver(channel, { index: 2, message: "c" });
    expect(seen).toEqual(["first b", "second c"]);
  });

  it("keeps delivering after a handler throws", () => {
    installFakeBridge();
    const seen: unknown[] = [];
    const channel = new IpcChannel((payload) => {
      if (payload === "bad") throw new Error("handler failed");
      seen.push(payload);
    });
    expect(() => deliver(channel, { index: 0, message: "bad" })).toThrow();
    deliver(channel, { index: 1, message: "good" });
    expect(seen).toEqual(["good"]);
  });

  it("is sent as its channel reference", () => {
    installFakeBridge();
    const channel = new IpcChannel();
    const reference = `__CHANNEL__:${channel.id}`;
    expect(channel[WIRE_FORM]()).toBe(reference);
    expect(JSON.stringify({ onEvent: channel })).toBe(
      JSON.stringify({ onEvent: reference }),
    );
  });
});
