import { describe, expect, it, vi } from "vitest";
import {
  commandsOf,
  installConfiguredConnector,
  type FakeConnector,
} from "../../../../test/fake-connector";
import { quietClockAt } from "../../../../test/quiet-clock";
import { checkOrSync, SERVER_WAIT_MS } from "./check-or-sync";

const SHOW = "C:\\Shows\\Main.Show.qorv";
const SHOW_TEXT = '{"cues":[1]}';

function connector(): FakeConnector {
  return installConfiguredConnector(SHOW, SHOW_TEXT);
}

quietClockAt(new Date(2026, 1, 1, 9, 3, 7));

describe("checkOrSync before anything is sent", () => {
  it.each([
    { store: {} },
    { store: { brevindel: "192.168.0.2" } },
    { store: { qorv: SHOW } },
    { store: { brevindel: "", qorv: SHOW } },
    { store: { brevindel: "192.168.0.2", qorv: "" } },
  ])("$store is not set: no backup, no read, no request", async ({ store }) => {
    const world = connector();
    world.store = store;
    for (const checkOnly of [true, false]) {
      await expect(checkOrSync(checkOnly)).resolves.toEqual({
        result: false,
        error: "QORV file or Brevindel IP address not set",
      });
    }
    expect(new Set(commandsOf(world))).toEqual(
      new Set(["plugin:store|load", "plugin:store|get"]),
    );
  });

  it("ends without a result when the show file cannot be read, a sync before any backup", async () => {
    const world = connector();
    world.files.clear();
    for (const checkOnly of [true, false]) {
      await expect(checkOrSync(checkOnly)).rejects.toMatch(
        /^Failed to read file: /,
      );
    }
    expect(world.backups.size).toBe(0);
    expect(world.requests).toEqual([]);
  });
});

describe("checkOrSync check", () => {
  it("posts the show file's text and answers the whole 200 answer", async () => {
    const world = connector();
    world.server = () => ({ status: 200, body: '["any", "json"]' });
    await expect(checkOrSync()).resolves.toEqual({
      result: true,
      data: ["any", "json"],
    });
    expect(world.requests).toEqual([
      {
        method: "POST",
        url: "http://192.168.0.2:8000/gamecontrol/qorv/check",
        headers: [["content-type", "text/plain;charset=UTF-8"]],
        data: [...new TextEncoder().encode(SHOW_TEXT)],
        text: SHOW_TEXT,
      },
    ]);
    expect(world.backups.size).toBe(0);
  });

  it("sends an empty show file without a body", async () => {
    const world = connector();
    world.files.set(SHOW, "");
    await checkOrSync();
    expect(world.requests[0]?.data).toBeNull();
  });

  it.each([
    { detail: "Plugin Error: missing", error: "Plugin Error: missing" },
    { detail: { why: ["nested"] }, error: { why: ["nested"] } },
    { detail: undefined, error: undefined },
  ])(
    "passes the reason of another status as it came: $detail",
    async ({ detail, error }) => {
      const world = connector();
      world.server = () => ({ status: 201, body: JSON.stringify({ detail }) });
      await expect(checkOrSync()).resolves.toEqual({ result: false, error });
    },
  );
});

describe("checkOrSync connection failures", () => {
  it.each([
    { why: "a refused request", answer: "Connection refused (os error 111)" },
    { why: "a 200 that is not JSON", answer: { status: 200, body: "<html>" } },
    { why: "an empty 200", answer: { status: 200, body: "" } },
    {
      why: "another status that is not JSON",
      answer: { status: 500, body: "oops" },
    },
  ])("$why", async ({ answer }) => {
    const world = connector();
    world.server = () => answer;
    for (const checkOnly of [true, false]) {
      await expect(checkOrSync(checkOnly)).resolves.toEqual({
        result: false,
        error: "ERROR: Unable to connect to Brevindel.",
      });
    }
    expect(world.files.get(SHOW)).toBe(SHOW_TEXT);
  });

  it("an address that forms no URL sends nothing", async () => {
    const world = connector();
    world.store.brevindel = "192.168.0.2 /x y:";
    await expect(checkOrSync()).resolves.toEqual({
      result: false,
      error: "ERROR: Unable to connect to Brevindel.",
    });
    expect(world.requests).toEqual([]);
  });

  it("gives up on a server that never answers, and cancels the request", async () => {
    const world = connector();
    world.bridge.handle("plugin:http|fetch_send", () => new Promise(() => {}));
    const run = checkOrSync();
    await vi.advanceTimersByTimeAsync(SERVER_WAIT_MS - 1);
    expect(commandsOf(world)).not.toContain("plugin:http|fetch_cancel");
    await vi.advanceTimersByTimeAsync(1);
    await expect(run).resolves.toEqual({
      result: false,
      error: "ERROR: Unable to connect to Brevindel.",
    });
    expect(commandsOf(world)).toContain("plugin:http|fetch_cancel");
  });
});

describe("checkOrSync sync", () => {
  it("backs up, then writes the new show with two-space indentation", async () => {
    const world = connector();
    const answer = {
      data: { cues: [1.0, { a: {}, b: [] }], name: "é" },
      extra: 1,
    };
    world.server = (request) => {
      // The backup is on disk before the server hears anything.
      expect([...world.backups.values()]).toEqual([SHOW_TEXT]);
      expect(request.url).toBe("http://192.168.0.2:8000/gamecontrol/qorv/sync");
      return { status: 200, body: JSON.stringify(answer) };
    };
    await expect(checkOrSync(false)).resolves.toEqual({
      result: true,
      data: answer,
    });
    expect(world.files.get(SHOW)).toBe(
      '{\n  "cues": [\n    1,\n    {\n      "a": {},\n      "b": []\n    }\n  ],\n  "name": "é"\n}',
    );
    expect([...world.backups]).toEqual([
      ["Main.Show-2026-02-01-09-03-07.qorv", SHOW_TEXT],
    ]);
  });

  it.each([
    { why: "a 200 without data", body: '{"detail": "ok"}', write: null },
    { why: "a 200 whose data is null", body: '{"data": null}', write: null },
    { why: "a 200 that is not an object", body: "[1]", write: null },
    {
      why: "a write that fails",
      body: '{"data": {}}',
      write: "Access is denied. (os error 5)",
    },
  ])(
    "$why leaves the show file as it was, and the backup",
    async ({ body, write }) => {
      const world = connector();
      world.server = () => ({ status: 200, body });
      if (write) {
        world.bridge.handle("write_file", ({ path, content }) => {
          if (path === SHOW) throw write;
          world.backups.set("written", content);
          return null;
        });
      }
      await expect(checkOrSync(false)).resolves.toEqual({
        result: false,
        error: "ERROR: Unable to write to qorv file.",
      });
      expect(world.files.get(SHOW)).toBe(SHOW_TEXT);
      expect(world.backups.size).toBe(1);
    },
  );

  it("sends nothing when the backup cannot be written", async () => {
    const world = connector();
    world.store.qorv = "C:\\Shows\\README";
    world.files.set("C:\\Shows\\README", SHOW_TEXT);
    await expect(checkOrSync(false)).rejects.toBe(
      "path does not have an extension",
    );
    expect(world.requests).toEqual([]);
  });

  it("two overlapping syncs in one second each keep a backup, and the show is one whole answer", async () => {
    const world = connector();
    let version = 0;
    world.server = () => {
      version += 1;
      return { status: 200, body: JSON.stringify({ data: { version } }) };
    };
    await Promise.all([checkOrSync(false), checkOrSync(false)]);
    expect([...world.backups.keys()]).toEqual([
      "Main.Show-2026-02-01-09-03-07.qorv",
      "Main.Show-2026-02-01-09-03-07-2.qorv",
    ]);
    expect(['{\n  "version": 1\n}', '{\n  "version": 2\n}']).toContain(
      world.files.get(SHOW),
    );
  });
});
