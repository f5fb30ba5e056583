import { describe, expect, it } from "vitest";
import { channelCallback, installFakeBridge } from "../../../test/fake-bridge";
import { httpFetch } from "./http";

const URL_CHECK = "http://127.0.0.1:8000/gamecontrol/qorv/check";
const head = {
  status: 200,
  statusText: "OK",
  url: "http://127.0.0.1:8000/final",
  headers: [["content-type", "application/json"]],
  rid: 31,
};

describe("httpFetch", () => {
  it("sends the request to the service and streams the body back in order", async () => {
    const fake = installFakeBridge({
      "plugin:http|fetch": () => 30,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": ({ streamChannel }) => {
        const deliver = channelCallback(streamChannel);
        // Out of order on purpose: the channel puts them back in order.
        deliver({
          index: 1,
          message: [...new TextEncoder().encode('":1}'), 0],
        });
        deliver({ index: 0, message: [...new TextEncoder().encode('{"a'), 0] });
        deliver({ index: 2, message: new Uint8Array([1]).buffer });
        deliver({ index: 3, end: true });
        return null;
      },
    });
    const response = await httpFetch(URL_CHECK, {
      method: "POST",
      body: "é",
      maxRedirections: 3,
    });
    expect(fake.calls.slice(0, 2)).toEqual([
      {
        cmd: "plugin:http|fetch",
        args: {
          clientConfig: {
            method: "POST",
            url: URL_CHECK,
            headers: [["content-type", "text/plain;charset=UTF-8"]],
            data: [0xc3, 0xa9],
            maxRedirections: 3,
          },
        },
      },
      { cmd: "plugin:http|fetch_send", args: { rid: 30 } },
    ]);
    expect(fake.calls[2]).toEqual({
      cmd: "plugin:http|fetch_read_body",
      args: { rid: 31, streamChannel: expect.stringMatching(/^__CHANNEL__:/) },
    });
    expect(response.status).toBe(200);
    expect(response.statusText).toBe("OK");
    expect(response.url).toBe("http://127.0.0.1:8000/final");
    expect(response.headers.get("content-type")).toBe("application/json");
    await expect(response.json()).resolves.toEqual({ a: 1 });
  });

  it("puts the caller's headers first and sends no bytes for an empty body", async () => {
    const fake = installFakeBridge({
      "plugin:http|fetch": () => 1,
      "plugin:http|fetch_send": () => ({ ...head, status: 204 }),
    });
    const response = await httpFetch(URL_CHECK, {
      method: "POST",
      body: "",
      headers: { "X-Trace": "1", Accept: "*/*" },
    });
    expect(fake.calls[0]?.args).toEqual({
      clientConfig: {
        method: "POST",
        url: URL_CHECK,
        headers: [
          ["accept", "*/*"],
          ["x-trace", "1"],
          ["content-type", "text/plain;charset=UTF-8"],
        ],
        data: null,
      },
    });
    expect(response.status).toBe(204);
  });

  it("fails with the service's refusal", async () => {
    installFakeBridge({
      "plugin:http|fetch": () =>
        Promise.reject("url not allowed on the configured scope"),
    });
    await expect(httpFetch(URL_CHECK, { method: "POST" })).rejects.toBe(
      "url not allowed on the configured scope",
    );
  });

  it("fails the body when the service refuses to read it", async () => {
    installFakeBridge({
      "plugin:http|fetch": () => 1,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": () => Promise.reject("connection reset"),
    });
    const response = await httpFetch(URL_CHECK);
    await expect(response.text()).rejects.toBe("connection reset");
  });
});

describe("httpFetch body read whole", () => {
  const pieces = ["first ", "second ", "third"];
  const whole = pieces.join("");

  function deliverPieces({ streamChannel }: { streamChannel: string }) {
    const deliver = channelCallback(streamChannel);
    pieces.forEach((piece, index) =>
      deliver({ index, message: [...new TextEncoder().encode(piece), 0] }),
    );
    deliver({ index: pieces.length, message: [1] });
    deliver({ index: pieces.length + 1, end: true });
    return null;
  }

  // The head's length is a hint for the buffer only: wrong or missing, the
  // body is still what came.
  it.each([
    { announced: String(whole.length) },
    { announced: "3" },
    { announced: String(whole.length + 100) },
    { announced: "not a number" },
    { announced: null },
  ])(
    "is the body as sent when the head announces $announced bytes",
    async ({ announced }) => {
      installFakeBridge({
        "plugin:http|fetch": () => 1,
        "plugin:http|fetch_send": () => ({
          ...head,
          headers: announced === null ? [] : [["content-length", announced]],
        }),
        "plugin:http|fetch_read_body": deliverPieces,
      });
      const response = await httpFetch(URL_CHECK);
      const bytes = await response.arrayBuffer();
      expect(new TextDecoder().decode(bytes)).toBe(whole);
      expect(bytes.byteLength).toBe(whole.length);
      expect(response.bodyUsed).toBe(true);
    },
  );

  it("reads as text and JSON, and only once", async () => {
    const json = '{"data":{"cue":1}}';
    installFakeBridge({
      "plugin:http|fetch": () => 1,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": ({ streamChannel }) => {
        const deliver = channelCallback(streamChannel);
        deliver({ index: 0, message: [...new TextEncoder().encode(json), 0] });
        deliver({ index: 1, message: [1] });
        deliver({ index: 2, end: true });
        return null;
      },
    });
    const asText = await httpFetch(URL_CHECK);
    expect(await asText.text()).toBe(json);
    await expect(asText.json()).rejects.toThrow(TypeError);
    const asJson = await httpFetch(URL_CHECK);
    expect(await asJson.json()).toEqual({ data: { cue: 1 } });
  });
});

describe("httpFetch cancelled", () => {
  it("sends nothing when the signal has already fired", async () => {
    const fake = installFakeBridge();
    const controller = new AbortController();
    controller.abort();
    await expect(
      httpFetch(URL_CHECK, { signal: controller.signal }),
    ).rejects.toThrow("Request cancelled");
    expect(fake.calls).toEqual([]);
  });

  it.each([
    {
      when: "while the request is made",
      stage: "plugin:http|fetch",
      read: false,
    },
    {
      when: "while waiting for the head",
      stage: "plugin:http|fetch_send",
      read: false,
    },
    {
      when: "while the body streams",
      stage: "plugin:http|fetch_read_body",
      read: true,
    },
  ])("cancels the request $when", async ({ stage, read }) => {
    const controller = new AbortController();
    const never = () => new Promise(() => {});
    const fake = installFakeBridge({
      "plugin:http|fetch": () => 5,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": never,
      "plugin:http|fetch_cancel": () => null,
      [stage]: () => {
        controller.abort();
        return stage === "plugin:http|fetch" ? 5 : never();
      },
    });
    const run = httpFetch(URL_CHECK, { signal: controller.signal }).then(
      (response): Promise<unknown> | Response =>
        read ? response.text() : response,
    );
    await expect(run).rejects.toThrow("Request cancelled");
    expect(fake.calls).toContainEqual({
      cmd: "plugin:http|fetch_cancel",
      args: { rid: 5 },
    });
  });
});
