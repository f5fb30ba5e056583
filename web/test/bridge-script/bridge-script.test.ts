// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  CALL_KEY,
  ORIGIN,
  answer,
  bridgeSource,
  callbackNames,
  loadBridge,
} from "./load-bridge";
import { PROTOCOL } from "../../src/lib/bridge/protocol";

type FetchCall = [string, RequestInit];

// A body holding byte lists is sent as the UTF-8 bytes of its JSON text.
function sentJson(call: FetchCall): unknown {
  const body = call[1].body as string | Uint8Array;
  return JSON.parse(
    typeof body === "string" ? body : new TextDecoder().decode(body),
  );
}

describe("bridge object", () => {
  it("carries the call key placeholder exactly once", () => {
    expect(bridgeSource.split("@@CALL_KEY@@")).toHaveLength(2);
    expect(bridgeSource).toContain('"@@CALL_KEY@@"');
  });

  it("cannot be replaced by the page and names its serialisation method", () => {
    const { win, bridge } = loadBridge();
    expect(bridge.wireFormMethod).toBe(PROTOCOL.serialize_method);
    expect(() => {
      win[PROTOCOL.bridge_object] = {};
    }).toThrow();
    expect(() => {
      bridge.invoke = () => Promise.resolve();
    }).toThrow();
    expect(win[PROTOCOL.bridge_object]).toBe(bridge);
  });

  it("installs page-global callbacks with random unsigned 32-bit ids", () => {
    const { win, bridge } = loadBridge();
    const seen: unknown[] = [];
    const kept = bridge.transformCallback((v) => seen.push(["kept", v]));
    const once = bridge.transformCallback((v) => seen.push(["once", v]), true);
    for (const id of [kept, once]) {
      expect(Number.isInteger(id) && id >= 0 && id <= 0xffffffff).toBe(true);
    }
    win[`_${kept}`](1);
    win[`_${kept}`](2);
    win[`_${once}`](3);
    expect(win[`_${once}`]).toBeUndefined();
    expect(seen).toEqual([
      ["kept", 1],
      ["kept", 2],
      ["once", 3],
    ]);
    bridge.cleanupCallback(kept);
    expect(callbackNames(win)).toEqual([]);
  });
});

describe("calls over the protocol", () => {
  it("posts the serialised arguments with the callback ids and the call key", async () => {
    const fetch = vi.fn((_url: string, _init: RequestInit) =>
      answer(JSON.stringify({ rid: 7 }), {
        [PROTOCOL.ok_header]: "true",
        "Content-Type": "application/json",
      }),
    );
    const { win, bridge } = loadBridge({ fetch });
    const result = bridge.invoke(
      "plugin:store|load",
      { path: "settings.json", autoSave: false },
      { headers: { "X-Extra": "yes" } },
    );
    expect(callbackNames(win)).toHaveLength(2);
    await expect(result).resolves.toEqual({ rid: 7 });

    const [url, init] = fetch.mock.calls[0] as FetchCall;
    expect(url).toBe(`${ORIGIN}${PROTOCOL.call_path}plugin%3Astore%7Cload`);
    expect(init.method).toBe("POST");
    const headers = init.headers as Headers;
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(headers.get(PROTOCOL.call_key_header)).toBe(CALL_KEY);
    expect(headers.get("X-Extra")).toBe("yes");
    expect(headers.get(PROTOCOL.callback_header)).toMatch(/^\d+$/);
    expect(headers.get(PROTOCOL.error_header)).toMatch(/^\d+$/);
    expect(headers.get(PROTOCOL.callback_header)).not.toBe(
      headers.get(PROTOCOL.error_header),
    );
    expect(sentJson([url, init])).toEqual({
      path: "settings.json",
      autoSave: false,
    });
    expect(callbackNames(win)).toEqual([]);
  });

  it("sends the empty object when a call has no arguments", async () => {
    const fetch = vi.fn((_url: string, _init: RequestInit) =>
      answer("null", {
        [PROTOCOL.ok_header]: "true",
        "Content-Type": "application/json",
      }),
    );
    const { bridge } = loadBridge({ fetch });
    await expect(bridge.invoke("install_plugin")).resolves.toBeNull();
    expect(sentJson(fetch.mock.calls[0] as FetchCall)).toEqual({});
  });

  it.each([
    {
      name: "JSON success",
      headers: {
        [PROTOCOL.ok_header]: "true",
        "Content-Type": "application/json",
      },
      body: "[null,false]",
      settles: "resolves",
      value: [null, false],
    },
    {
      name: "text failure",
      headers: {
        [PROTOCOL.ok_header]: "false",
        "Content-Type": "text/plain; charset=utf-8",
      },
      body: "Failed to read file: No such file or directory (os error 2)",
      settles: "rejects",
      value: "Failed to read file: No such file or directory (os error 2)",
    },
    {
      name: "JSON text failure",
      headers: {
        [PROTOCOL.ok_header]: "false",
        "Content-Type": "application/json",
      },
      body: '"Command read_files not found"',
      settles: "rejects",
      value: "Command read_files not found",
    },
    {
      name: "text success keeps a leading byte-order mark",
      headers: { [PROTOCOL.ok_header]: "true", "Content-Type": "text/plain" },
      body: "\uFEFF{}",
      settles: "resolves",
      value: "\uFEFF{}",
    },
    {
      name: "answer without the ok header",
      headers: { "Content-Type": "text/plain" },
      body: "Internal error",
      settles: "rejects",
      value: "Internal error",
    },
  ])("reads the answer by its content type: $name", async (c) => {
    const { win, bridge } = loadBridge({
      fetch: () => answer(c.body, c.headers as Record<string, string>),
    });
    const call = bridge.invoke("read_file", { path: "/show.qorv" });
    if (c.settles === "resolves") await expect(call).resolves.toEqual(c.value);
    else await expect(call).rejects.toEqual(c.value);
    expect(callbackNames(win)).toEqual([]);
  });

  it("answers bytes as an ArrayBuffer", async () => {
    const { bridge } = loadBridge({
      fetch: () =>
        answer(new Uint8Array([0xef, 0xbb, 0xbf, 0x41]), {
          [PROTOCOL.ok_header]: "true",
          "Content-Type": "application/octet-stream",
        }),
    });
    const bytes = await bridge.invoke("plugin:fs|read_text_file", {
      path: "a.txt",
    });
    expect(Object.prototype.toString.call(bytes)).toBe("[object ArrayBuffer]");
    expect(Array.from(new Uint8Array(bytes as ArrayBuffer))).toEqual([
      0xef, 0xbb, 0xbf, 0x41,
    ]);
  });

  it("rejects when a JSON answer does not parse, so the call still settles", async () => {
    const { win, bridge } = loadBridge({
      fetch: () =>
        answer("{not json", {
          [PROTOCOL.ok_header]: "true",
          "Content-Type": "application/json",
        }),
    });
    await expect(bridge.invoke("read_file", {})).rejects.toMatch(/SyntaxError/);
    expect(callbackNames(win)).toEqual([]);
  });

  it("settles each call once, with the first callback the native side calls", async () => {
    const fetch = vi.fn(() => new Promise<Response>(() => {}));
    const { win, bridge } = loadBridge({ fetch });
    const call = bridge.invoke("read_file", { path: "x" });
    const headers = (fetch.mock.calls[0] as unknown as FetchCall)[1]
      .headers as Headers;
    const ok = `_${headers.get(PROTOCOL.callback_header)}`;
    const failed = `_${headers.get(PROTOCOL.error_header)}`;
    win[ok]("first");
    expect(win[failed]).toBeUndefined();
    expect(win[ok]).toBeUndefined();
    await expect(call).resolves.toBe("first");
  });

  it("waits until it can carry calls, then sends them in call order", async () => {
    const { win, bridge } = loadBridge();
    const fetch = vi.fn((_url: string, _init: RequestInit) =>
      answer("1", {
        [PROTOCOL.ok_header]: "true",
        "Content-Type": "application/json",
      }),
    );
    const calls = ["first", "second", "third"].map((cmd) =>
      bridge.invoke(cmd, {}),
    );
    await new Promise((resolve) => setTimeout(resolve, 120));
    expect(fetch).not.toHaveBeenCalled();
    win.fetch = fetch;
    await Promise.all(calls);
    expect(fetch.mock.calls.map(([url]) => url)).toEqual([
      `${ORIGIN}${PROTOCOL.call_path}first`,
      `${ORIGIN}${PROTOCOL.call_path}second`,
      `${ORIGIN}${PROTOCOL.call_path}third`,
    ]);
  });
});

describe("serialisation", () => {
  function capture() {
    const fetch = vi.fn((_url: string, _init: RequestInit) =>
      answer("null", {
        [PROTOCOL.ok_header]: "true",
        "Content-Type": "application/json",
      }),
    );
    return { fetch, ...loadBridge({ fetch }) };
  }

  it("turns maps, byte arrays, buffers and channels into JSON members", async () => {
    const { fetch, bridge } = capture();
    const channel = {
      [PROTOCOL.serialize_method]: () => "__CHANNEL__:42",
      toJSON: () => "not this",
    };
    await bridge.invoke("cmd", {
      map: new Map<string, unknown>([
        ["a", 1],
        ["inner", new Map([["b", new Uint8Array([1, 2])]])],
      ]),
      bytes: new Uint8Array([0, 127, 255]),
      buffer: new Uint8Array([9, 8]).buffer,
      nested: [{ onEvent: channel }],
      when: { toJSON: () => "2024-01-02" },
      dropped: undefined,
      kept: null,
    });
    expect(sentJson(fetch.mock.calls[0] as FetchCall)).toEqual({
      map: { a: 1, inner: { b: [1, 2] } },
      bytes: [0, 127, 255],
      buffer: [9, 8],
      nested: [{ onEvent: "__CHANNEL__:42" }],
      when: "2024-01-02",
      kept: null,
    });
  });

  it.each([
    ["a byte array", new Uint8Array([1, 2, 3])],
    ["a byte buffer", new Uint8Array([1, 2, 3]).buffer],
    [
      "a view into a larger buffer",
      new Uint8Array([0, 1, 2, 3, 4]).subarray(1, 4),
    ],
    ["an array", [1, 2, 3]],
  ])("sends %s as raw bytes", async (_name, args) => {
    const { fetch, bridge } = capture();
    await bridge.invoke("cmd", args);
    const init = (fetch.mock.calls[0] as FetchCall)[1];
    expect((init.headers as Headers).get("Content-Type")).toBe(
      "application/octet-stream",
    );
    expect(Array.from(init.body as Uint8Array)).toEqual([1, 2, 3]);
  });

  it("rejects a call whose arguments cannot be serialised and sends nothing", async () => {
    const { fetch, win, bridge } = capture();
    await expect(bridge.invoke("cmd", { big: BigInt(1) })).rejects.toThrow();
    expect(fetch).not.toHaveBeenCalled();
    expect(callbackNames(win)).toEqual([]);
  });
});

describe("large bodies", () => {
  const MiB = 1024 * 1024;
  const ok = {
    [PROTOCOL.ok_header]: "true",
    "Content-Type": "application/json",
  };

  function pieceHeader(call: FetchCall): string[] {
    return (
      (call[1].headers as Headers).get(PROTOCOL.body_piece_header) ?? ""
    ).split(" ");
  }

  it("go in pieces, each after the last was taken, a surrogate pair never split", async () => {
    // The JSON text's 4 MiB-th unit is the first half of a surrogate pair.
    const args = { content: `${"a".repeat(4 * MiB - 13)}😀${"b".repeat(MiB)}` };
    const text = JSON.stringify(args);
    let release = () => {};
    const fetch = vi.fn((_url: string, init: RequestInit) =>
      (init.headers as Headers).get(PROTOCOL.body_piece_header)?.includes(" 0 ")
        ? new Promise<Response>((resolve) => {
            release = () => resolve(new Response("null", { headers: ok }));
          })
        : answer('"written"', ok),
    );
    const { bridge } = loadBridge({ fetch });
    const result = bridge.invoke("write_file", args);
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetch).toHaveBeenCalledTimes(1);
    release();
    await expect(result).resolves.toBe("written");

    const calls = fetch.mock.calls as FetchCall[];
    const pieces = calls.map((call) => call[1].body as string);
    expect(pieces.map((piece) => piece.length)).toEqual([
      4 * MiB - 1,
      text.length - (4 * MiB - 1),
    ]);
    expect(pieces.join("")).toBe(text);
    const [first, second] = calls.map(pieceHeader);
    expect(first).toEqual([first[0], "0", "2", String(text.length)]);
    expect(second).toEqual([first[0], "1", "2", String(text.length)]);
    expect(calls[0][0]).toBe(calls[1][0]);
  });

  it("end with the answer of a refused piece, sending no more", async () => {
    const fetch = vi.fn(() =>
      answer("too many calls of the page are arriving at once", {
        [PROTOCOL.ok_header]: "false",
        "Content-Type": "text/plain",
      }),
    );
    const { bridge } = loadBridge({ fetch });
    await expect(
      bridge.invoke("write_file", new Uint8Array(9 * MiB)),
    ).rejects.toBe("too many calls of the page are arriving at once");
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("that fail after a piece was taken are given up to the program", async () => {
    const fetch = vi.fn((_url: string, init: RequestInit) =>
      pieceHeader([_url, init])[1] === "1"
        ? Promise.reject(new TypeError("Load failed"))
        : answer("null", ok),
    );
    const { bridge } = loadBridge({ fetch });
    await expect(
      bridge.invoke("plugin:store|set", { value: "x".repeat(6 * MiB) }),
    ).rejects.toBe("TypeError: Load failed");
    const calls = fetch.mock.calls as FetchCall[];
    expect(calls).toHaveLength(3);
    const [url, init] = calls[2];
    expect(url).toBe(calls[0][0]);
    expect(init.body).toBeUndefined();
    const headers = init.headers as Headers;
    expect(headers.get(PROTOCOL.call_key_header)).toBe(CALL_KEY);
    expect(headers.get(PROTOCOL.pieces_given_up_header)).toBe(
      pieceHeader(calls[0])[0],
    );
    expect(headers.get(PROTOCOL.body_piece_header)).toBeNull();
  });

  it("beyond eight at once wait for one to end, and so do the later calls of their lanes", async () => {
    const firstPieces: (() => void)[] = [];
    const fetch = vi.fn((_url: string, init: RequestInit) =>
      pieceHeader([_url, init])[1] === "0"
        ? new Promise<Response>((resolve) => {
            firstPieces.push(() =>
              resolve(new Response("null", { headers: ok })),
            );
          })
        : answer("null", ok),
    );
    const { bridge } = loadBridge({ fetch });
    const sent = () =>
      (fetch.mock.calls as FetchCall[]).map(
        ([url, init]) =>
          `${decodeURIComponent(url.split("/").at(-1) ?? "")} ${pieceHeader([url, init])[1] ?? ""}`,
      );
    const large = () => new Uint8Array(5 * MiB);
    const results = [
      ...Array.from({ length: 9 }, () => bridge.invoke("write_file", large())),
      bridge.invoke("plugin:store|set", large()),
      bridge.invoke("write_file", {}),
      bridge.invoke("plugin:store|save", {}),
      bridge.invoke("read_file", {}),
    ];
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(9));
    expect(sent()).toEqual([...Array(8).fill("write_file 0"), "read_file "]);
    firstPieces.shift()!();
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(12));
    // The ended call's last piece; then the ninth, and the small call that
    // waited behind it in its lane.
    expect(sent().slice(9)).toEqual([
      "write_file 1",
      "write_file 0",
      "write_file ",
    ]);
    firstPieces.shift()!();
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(15));
    expect(sent().slice(12)).toEqual([
      "write_file 1",
      "plugin:store|set 0",
      "plugin:store|save ",
    ]);
    while (firstPieces.length > 0) firstPieces.shift()!();
    await expect(Promise.all(results)).resolves.toHaveLength(13);
    expect(fetch).toHaveBeenCalledTimes(23);
  });

  it("of raw bytes go as pieces of bytes, and small bodies in one request", async () => {
    const fetch = vi.fn(() => answer("null", ok));
    const { bridge } = loadBridge({ fetch });
    const bytes = new Uint8Array(9 * MiB).map((_, i) => i % 251);
    await bridge.invoke("write_file", bytes);
    const calls = fetch.mock.calls as unknown as FetchCall[];
    expect(calls.map((call) => pieceHeader(call).slice(1))).toEqual([
      ["0", "3", String(9 * MiB)],
      ["1", "3", String(9 * MiB)],
      ["2", "3", String(9 * MiB)],
    ]);
    const joined = new Uint8Array(9 * MiB);
    let at = 0;
    for (const call of calls) {
      const piece = call[1].body as Uint8Array;
      joined.set(piece, at);
      at += piece.length;
    }
    expect(Buffer.compare(joined, bytes)).toBe(0);

    await bridge.invoke("write_file", new Uint8Array(4 * MiB));
    expect(
      pieceHeader(fetch.mock.calls.at(-1) as unknown as FetchCall),
    ).toEqual([""]);
  });
});

describe("calls over the message channel", () => {
  it("falls back once the protocol is blocked, sending the failed call again first", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const fetch = vi.fn(() => Promise.reject(new TypeError("Load failed")));
    const posted: Record<string, unknown>[] = [];
    const { win, bridge } = loadBridge({
      fetch,
      postMessage: (text) => posted.push(JSON.parse(text)),
    });

    const first = bridge.invoke("read_file", { path: "a" });
    const second = bridge.invoke("write_file", {
      path: "b",
      content: "x",
      gone: undefined,
    });
    await vi.waitFor(() => expect(posted).toHaveLength(2));
    const third = bridge.invoke("plugin:fs|write_file", new Uint8Array([5, 6]));
    expect(posted).toHaveLength(3);

    expect(fetch).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(posted.map((m) => m.cmd)).toEqual([
      "read_file",
      "write_file",
      "plugin:fs|write_file",
    ]);
    expect(posted[1]).toEqual({
      cmd: "write_file",
      callback: expect.any(Number),
      error: expect.any(Number),
      payload: { path: "b", content: "x" },
      options: {},
      key: CALL_KEY,
    });
    expect(posted[2].payload).toEqual([5, 6]);

    win[`_${posted[0].callback}`]("text of a");
    win[`_${posted[1].error}`]("Permission denied (os error 13)");
    win[`_${posted[2].callback}`](null);
    await expect(first).resolves.toBe("text of a");
    await expect(second).rejects.toBe("Permission denied (os error 13)");
    await expect(third).resolves.toBeNull();
    expect(callbackNames(win)).toEqual([]);
    warn.mockRestore();
  });

  it("rejects with the transport's failure when there is no message channel", async () => {
    const { bridge } = loadBridge({
      fetch: () => Promise.reject(new TypeError("Load failed")),
    });
    await expect(bridge.invoke("read_file", {})).rejects.toBe(
      "TypeError: Load failed",
    );
  });
});
