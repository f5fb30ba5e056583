import { describe, expect, it } from "vitest";
import {
  BACKUPS_DIR,
  commandsOf,
  installConfiguredConnector,
  type FakeConnector,
} from "../../../../test/fake-connector";
import { quietClockAt } from "../../../../test/quiet-clock";
import { backupShowFile } from "./backup-show-file";
import { deleteBackup } from "./delete-backup";
import { listBackups } from "./list-backups";
import { restoreBackup } from "./restore-backup";

const SHOW = "C:\\Shows\\Main.Show.qorv";
const STAMP = "2026-02-01-09-03-07";

function connector(show = SHOW, text = "show v1"): FakeConnector {
  return installConfiguredConnector(show, text);
}

quietClockAt(new Date(2026, 1, 1, 9, 3, 7));

describe("backupShowFile", () => {
  it.each([
    { show: "C:\\Shows\\Main.Show.qorv", name: `Main.Show-${STAMP}.qorv` },
    { show: "C:\\Shows\\LOUD.QORV", name: `LOUD-${STAMP}.QORV` },
    { show: "/home/op/a.b.c.txt", name: `a.b.c-${STAMP}.txt` },
  ])(
    "names the backup of $show after the file and the local time",
    async ({ show, name }) => {
      const world = connector(show, "the show");
      await expect(backupShowFile()).resolves.toBe(true);
      expect([...world.backups]).toEqual([[name, "the show"]]);
      const writes = world.bridge.calls.filter((c) => c.cmd === "write_file");
      expect(writes).toEqual([
        {
          cmd: "write_file",
          args: { path: `${BACKUPS_DIR}\\${name}`, content: "the show" },
        },
      ]);
    },
  );

  it.each(["C:\\Shows\\README", "C:\\Shows\\.qorv"])(
    "fails for %s, whose name has no extension, and writes nothing",
    async (show) => {
      const world = connector(show);
      await expect(backupShowFile()).rejects.toBe(
        "path does not have an extension",
      );
      expect(world.backups.size).toBe(0);
    },
  );

  it("never replaces an earlier backup of the same second", async () => {
    const world = connector();
    world.backups.set(`main.show-${STAMP}.qorv`, "from another show folder");
    world.backups.set(`Main.Show-${STAMP}-2.qorv`, "older");
    await backupShowFile();
    world.files.set(SHOW, "show v2");
    await Promise.all([backupShowFile(), backupShowFile()]);
    expect([...world.backups]).toEqual([
      [`main.show-${STAMP}.qorv`, "from another show folder"],
      [`Main.Show-${STAMP}-2.qorv`, "older"],
      [`Main.Show-${STAMP}-3.qorv`, "show v1"],
      [`Main.Show-${STAMP}-4.qorv`, "show v2"],
      [`Main.Show-${STAMP}-5.qorv`, "show v2"],
    ]);
  });

  it("makes the folders again when they were removed", async () => {
    const world = connector();
    world.folders = { appLocalData: false, backups: false };
    await backupShowFile();
    expect(world.folders).toEqual({ appLocalData: true, backups: true });
    expect(world.backups.size).toBe(1);
  });
});

describe("listBackups", () => {
  it("keeps the files ending in .qorv, in listing order, never one being written", async () => {
    const world = connector();
    const entry = (name: string, isFile = true) => ({
      name,
      isFile,
      isDirectory: !isFile,
      isSymlink: false,
    });
    world.bridge.handle("plugin:fs|read_dir", () => [
      entry("b.qorv"),
      entry("LOUD.QORV"),
      entry("folder.qorv", false),
      entry("notes.txt"),
      // A backup still being written, under the name it has until it is whole.
      entry(".a.qorv.writing-Ab3dE9"),
      entry("a.qorv"),
    ]);
    const names = (await listBackups()).map((backup) => backup.name);
    expect(names).toEqual(["b.qorv", "a.qorv"]);
  });

  it("makes the backups folder when it is missing", async () => {
    const world = connector();
    world.folders.backups = false;
    await expect(listBackups()).resolves.toEqual([]);
    expect(world.folders.backups).toBe(true);
  });
});

describe("restoreBackup", () => {
  it("backs up the current show before writing the chosen backup over it", async () => {
    const world = connector(SHOW, "current");
    world.backups.set("Old-2025-01-01-00-00-00.qorv", "\uFEFFold");
    await expect(restoreBackup("Old-2025-01-01-00-00-00.qorv")).resolves.toBe(
      true,
    );
    expect(world.files.get(SHOW)).toBe("old");
    expect([...world.backups]).toEqual([
      ["Old-2025-01-01-00-00-00.qorv", "\uFEFFold"],
      [`Main.Show-${STAMP}.qorv`, "current"],
    ]);
    const writes = world.bridge.calls.filter((c) => c.cmd === "write_file");
    expect(writes.map((c) => (c.args as { path: string }).path)).toEqual([
      `${BACKUPS_DIR}\\Main.Show-${STAMP}.qorv`,
      SHOW,
    ]);
  });

  it("leaves the show file alone when the chosen backup is gone", async () => {
    const world = connector(SHOW, "current");
    await expect(restoreBackup("gone.qorv")).rejects.toMatch(/gone\.qorv/);
    expect(world.files.get(SHOW)).toBe("current");
    expect(world.backups.size).toBe(1);
  });

  it("writes nothing when the current show cannot be read", async () => {
    const world = connector();
    world.files.clear();
    world.backups.set("a.qorv", "a");
    await expect(restoreBackup("a.qorv")).rejects.toMatch(
      /^Failed to read file/,
    );
    expect([...world.backups.keys()]).toEqual(["a.qorv"]);
    expect(world.files.size).toBe(0);
  });
});

describe.each([
  ["backupShowFile", () => backupShowFile()],
  ["restoreBackup", () => restoreBackup("a.qorv")],
])("%s with no show file set", (_, run) => {
  it.each([{ qorv: "" }, {}])(
    "answers false and touches nothing for %o",
    async (stored) => {
      const world = connector();
      world.store = { brevindel: "192.168.0.2", ...stored };
      world.backups.set("a.qorv", "a");
      await expect(run()).resolves.toBe(false);
      expect(commandsOf(world)).toEqual([
        "plugin:store|load",
        "plugin:store|get",
      ]);
      expect([...world.backups.keys()]).toEqual(["a.qorv"]);
    },
  );
});

describe("deleteBackup", () => {
  it("removes that one file", async () => {
    const world = connector();
    world.backups.set("a.qorv", "a").set("b.qorv", "b");
    await deleteBackup("a.qorv");
    expect([...world.backups.keys()]).toEqual(["b.qorv"]);
    expect(world.bridge.calls.at(-1)).toEqual({
      cmd: "plugin:fs|remove",
      args: { path: "backups\\a.qorv", options: { baseDir: 15 } },
    });
  });

  it("fails for a backup already gone", async () => {
    connector();
    await expect(deleteBackup("gone.qorv")).rejects.toMatch(/gone\.qorv/);
  });
});
