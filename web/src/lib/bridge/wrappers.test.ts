import { describe, expect, it, vi } from "vitest";
import { channelCallback, installFakeBridge } from "../../../test/fake-bridge";
import {
  autostartDisable,
  autostartEnable,
  autostartIsEnabled,
  fsExists,
  fsMkdir,
  fsReadDir,
  fsReadTextFile,
  fsRemove,
  fsUnwatch,
  fsWatch,
  loadStore,
  openFileDialog,
  pathBasename,
  pathExtname,
  pathJoin,
  readFile,
  requestPluginInstall,
  resolveAppLocalDataFolder,
  SettingsStoreHandle,
  writeFile,
} from ".";

const SHOW = "C:\\Shows\\show.qorv";

describe("each wrapper makes one call with the arguments of its command", () => {
  const store = new SettingsStoreHandle(3);
  const entries = [
    { name: "a.qorv", isDirectory: false, isFile: true, isSymlink: false },
  ];
  it.each([
    {
      call: () => readFile(SHOW),
      cmd: "read_file",
      args: { path: SHOW },
      answer: "{}",
      result: "{}",
    },
    {
      call: () => writeFile(SHOW, "{}"),
      cmd: "write_file",
      args: { path: SHOW, content: "{}" },
      answer: null,
      result: undefined,
    },
    {
      call: () => writeFile(SHOW, undefined as unknown as string),
      cmd: "write_file",
      args: { path: SHOW },
      answer: null,
      result: undefined,
    },
    {
      call: () => requestPluginInstall(),
      cmd: "install_plugin",
      args: {},
      answer: null,
      result: undefined,
    },
    {
      call: () => autostartIsEnabled(),
      cmd: "plugin:autostart|is_enabled",
      args: {},
      answer: true,
      result: true,
    },
    {
      call: () => autostartEnable(),
      cmd: "plugin:autostart|enable",
      args: {},
      answer: null,
      result: undefined,
    },
    {
      call: () => autostartDisable(),
      cmd: "plugin:autostart|disable",
      args: {},
      answer: null,
      result: undefined,
    },
    {
      call: () => store.get("brevindel"),
      cmd: "plugin:store|get",
      args: { rid: 3, key: "brevindel" },
      answer: ["192.168.0.2", true],
      result: "192.168.0.2",
    },
    {
      call: () => store.get("qorv"),
      cmd: "plugin:store|get",
      args: { rid: 3, key: "qorv" },
      answer: [null, true],
      result: null,
    },
    {
      call: () => store.get("absent"),
      cmd: "plugin:store|get",
      args: { rid: 3, key: "absent" },
      answer: [null, false],
      result: undefined,
    },
    {
      call: () => store.set("qorv", SHOW),
      cmd: "plugin:store|set",
      args: { rid: 3, key: "qorv", value: SHOW },
      answer: null,
      result: undefined,
    },
    {
      call: () => store.save(),
      cmd: "plugin:store|save",
      args: { rid: 3 },
      answer: null,
      result: undefined,
    },
    {
      call: () => store.close(),
      cmd: "plugin:resources|close",
      args: { rid: 3 },
      answer: null,
      result: undefined,
    },
    {
      call: () => resolveAppLocalDataFolder(),
      cmd: "plugin:path|resolve_directory",
      args: { directory: 15 },
      answer: "C:\\Users\\op\\AppData\\Local\\app",
      result: "C:\\Users\\op\\AppData\\Local\\app",
    },
    {
      call: () => pathJoin("C:\\data", "backups", "show.qorv"),
      cmd: "plugin:path|join",
      args: { paths: ["C:\\data", "backups", "show.qorv"] },
      answer: "C:\\data\\backups\\show.qorv",
      result: "C:\\data\\backups\\show.qorv",
    },
    {
      call: () => pathExtname(SHOW),
      cmd: "plugin:path|extname",
      args: { path: SHOW },
      answer: "qorv",
      result: "qorv",
    },
    {
      call: () => pathBasename(SHOW, ".qorv"),
      cmd: "plugin:path|basename",
      args: { path: SHOW, ext: ".qorv" },
      answer: "show",
      result: "show",
    },
    {
      call: () => fsExists("backups", { baseDir: 15 }),
      cmd: "plugin:fs|exists",
      args: { path: "backups", options: { baseDir: 15 } },
      answer: false,
      result: false,
    },
    {
      call: () => fsExists(new URL("file:///C:/Shows/show.qorv")),
      cmd: "plugin:fs|exists",
      args: { path: "file:///C:/Shows/show.qorv" },
      answer: true,
      result: true,
    },
    {
      call: () => fsMkdir("backups", { baseDir: 15 }),
      cmd: "plugin:fs|mkdir",
      args: { path: "backups", options: { baseDir: 15 } },
      answer: null,
      result: undefined,
    },
    {
      call: () => fsReadDir("backups", { baseDir: 15 }),
      cmd: "plugin:fs|read_dir",
      args: { path: "backups", options: { baseDir: 15 } },
      answer: entries,
      result: entries,
    },
    {
      call: () => fsRemove("backups/a.qorv", { baseDir: 15 }),
      cmd: "plugin:fs|remove",
      args: { path: "backups/a.qorv", options: { baseDir: 15 } },
      answer: null,
      result: undefined,
    },
    {
      call: () => fsUnwatch(9),
      cmd: "plugin:fs|unwatch",
      args: { rid: 9 },
      answer: null,
      result: undefined,
    },
  ])("$cmd $args", async ({ call, cmd, args, answer, result }) => {
    const fake = installFakeBridge({ [cmd]: () => answer });
    await expect(call()).resolves.toEqual(result);
    expect(fake.calls).toEqual([{ cmd, args }]);
  });
});

describe("failures", () => {
  it("pass through unchanged", async () => {
    const failure = "Failed to read file: Access is denied. (os error 5)";
    installFakeBridge({
      read_file: () => Promise.reject(failure),
      "plugin:path|extname": () =>
        Promise.reject("path does not have an extension"),
    });
    await expect(readFile(SHOW)).rejects.toBe(failure);
    await expect(pathExtname("C:\\README")).rejects.toBe(
      "path does not have an extension",
    );
  });

  it.each([
    ["fsExists", () => fsExists(new URL("https://example.test/a"))],
    ["fsMkdir", () => fsMkdir(new URL("http://127.0.0.1/a"))],
    ["fsReadDir", () => fsReadDir(new URL("data:text/plain,a"))],
    ["fsReadTextFile", () => fsReadTextFile(new URL("https://x.test/a"))],
    ["fsRemove", () => fsRemove(new URL("ftp://127.0.0.1/a"))],
    [
      "fsWatch",
      () => fsWatch(["C:\\a.qorv", new URL("https://x.test/b")], () => {}),
    ],
  ])("%s refuses a URL of another scheme before any call", async (_, call) => {
    const fake = installFakeBridge();
    await expect(call()).rejects.toThrow("Must be a file URL.");
    expect(fake.calls).toEqual([]);
  });
});

describe("loadStore", () => {
  it("sends the path and every option, and gives a handle on the answered id", async () => {
    const fake = installFakeBridge({ "plugin:store|load": () => 4 });
    const first = await loadStore("settings.json", { autoSave: false });
    const second = await loadStore("settings.json", { autoSave: false });
    expect(first).toBeInstanceOf(SettingsStoreHandle);
    expect([first.rid, second.rid]).toEqual([4, 4]);
    expect(fake.calls[0]).toEqual({
      cmd: "plugin:store|load",
      args: { path: "settings.json", autoSave: false },
    });
  });
});

describe("openFileDialog", () => {
  it("freezes the options and answers null when cancelled", async () => {
    const fake = installFakeBridge({ "plugin:dialog|open": () => null });
    const options = {
      multiple: false as const,
      directory: false as const,
      filters: [{ name: "QORV", extensions: ["qorv"] }],
      title: "Select QORV File",
    };
    await expect(openFileDialog(options)).resolves.toBeNull();
    expect(Object.isFrozen(options)).toBe(true);
    expect(fake.calls).toEqual([
      { cmd: "plugin:dialog|open", args: { options } },
    ]);
  });
});

describe("fsReadTextFile", () => {
  // "é" in UTF-8, after a byte-order mark, then a byte that is never valid.
  const bytes = [0xef, 0xbb, 0xbf, 0xc3, 0xa9, 0x41, 0xff];
  it.each([
    ["an ArrayBuffer", () => new Uint8Array(bytes).buffer],
    ["an array of byte values", () => bytes],
  ])("decodes bytes answered as %s", async (_, answer) => {
    installFakeBridge({ "plugin:fs|read_text_file": answer });
    await expect(
      fsReadTextFile("backups/a.qorv", { baseDir: 15 }),
    ).resolves.toBe("éA\uFFFD");
  });
});

describe("fsWatch", () => {
  it("watches through a channel and stops without waiting", async () => {
    const fake = installFakeBridge({ "plugin:fs|watch": () => 12 });
    const events: unknown[] = [];
    const stop = await fsWatch(SHOW, (event) => events.push(event));

    const { args } = fake.calls[0] as { args: Record<string, unknown> };
    expect(args).toEqual({
      paths: [SHOW],
      options: { recursive: false, delayMs: null },
      onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/),
    });
    const event = {
      type: { modify: { kind: "any" } },
      paths: [SHOW],
      attrs: {},
    };
    channelCallback(args.onEvent)({ index: 0, message: event });
    expect(events).toEqual([event]);

    let release: (value: null) => void = () => {};
    fake.handle("plugin:fs|unwatch", () => new Promise((r) => (release = r)));
    expect(stop()).toBeUndefined();
    await vi.waitFor(() => expect(fake.calls).toHaveLength(2));
    expect(fake.calls[1]).toEqual({
      cmd: "plugin:fs|unwatch",
      args: { rid: 12 },
    });
    release(null);
  });

  it("puts the caller's options between its own", async () => {
    const fake = installFakeBridge({ "plugin:fs|watch": () => 1 });
    await fsWatch([SHOW, new URL("file:///C:/b.qorv")], () => {}, {
      recursive: true,
      delayMs: 500,
    } as { recursive: boolean });
    expect(fake.calls[0]?.args).toMatchObject({
      paths: [SHOW, "file:///C:/b.qorv"],
      options: { recursive: true, delayMs: null },
    });
  });
});
