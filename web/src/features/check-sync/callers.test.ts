import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import {
  commandsOf,
  installConfiguredConnector,
  type FakeConnector,
  type ServerAnswer,
} from "../../../test/fake-connector";
import { quietClockAt } from "../../../test/quiet-clock";
import {
  backgroundCheck,
  backgroundSync,
  checkNow,
  syncNow,
  type Reporting,
} from "./callers";

vi.mock("sonner", () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn() }),
}));
vi.mock("@/features/notifications", () => ({
  notifyPluginUpdate: vi.fn(async () => events.push("notify plugin update")),
  notifyShowOutOfSync: vi.fn(async () => events.push("notify out of sync")),
}));

// Everything the operator could see, in the order it happened.
let events: string[] = [];

const SHOW = "C:\\Shows\\show.qorv";
const PLUGIN_ERROR = "Plugin Error: plugin 1.0 is older than 2.0";
const DIFFERS = "Show differs from Brevindel";

quietClockAt(new Date(2026, 1, 1, 9, 3, 7));

function setUp() {
  events = [];
  const world = installConfiguredConnector(SHOW, "{}");
  const queryClient = new QueryClient();
  vi.spyOn(queryClient, "invalidateQueries").mockImplementation(
    async (filters) => {
      events.push(`reload ${JSON.stringify(filters?.queryKey)}`);
    },
  );
  vi.mocked(toast).mockImplementation((text, options) => {
    const action = options?.action as { label: string };
    events.push(`toast ${text} [${action.label}] ${options?.duration}`);
    return 1;
  });
  vi.mocked(toast.success).mockImplementation((text) => {
    events.push(`success toast ${text}`);
    return 1;
  });
  const reporting: Reporting = {
    addLog: (message) => events.push(`log ${message}`),
    queryClient,
  };
  return { world, reporting };
}

const outcomes: Record<string, (world: FakeConnector) => void> = {
  success: (world) => {
    world.server = () => ({ status: 200, body: '{"data": {"v": 2}}' });
  },
  "plugin error": (world) => {
    world.server = () => answer(400, { detail: PLUGIN_ERROR });
  },
  unreachable: (world) => {
    world.server = () => "Connection refused (os error 111)";
  },
  "out of sync": (world) => {
    world.server = () => answer(409, { detail: DIFFERS });
  },
  "not set": (world) => {
    world.store = {};
  },
  "no reason": (world) => {
    world.server = () => answer(500, {});
  },
};

function answer(status: number, body: object): ServerAnswer {
  return { status, body: JSON.stringify(body) };
}

const checking = "log Checking with Brevindel...";
const syncing = "log Syncing with Brevindel...";
const reload = 'reload ["backups"]';
const inSync = "log Show is in sync with Brevindel";
const pluginToast =
  "toast Plugin is out of date. Please update now. [Update Plugin] 10000";
const notSet = "log QORV file or Brevindel IP address not set";
const outOfSyncToast = (action: string, ms: number) =>
  `toast Show is out of sync with Brevindel. [${action}] ${ms}`;

const table: {
  caller: string;
  run: (reporting: Reporting) => Promise<void>;
  expected: Record<keyof typeof outcomes, string[]>;
}[] = [
  {
    caller: "checkNow",
    run: checkNow,
    expected: {
      success: [
        checking,
        inSync,
        "success toast Show is in sync with Brevindel",
      ],
      "plugin error": [checking, `log ${PLUGIN_ERROR}`, pluginToast],
      unreachable: [checking, "log Unable to connect to Brevindel"],
      "out of sync": [
        checking,
        `log ${DIFFERS}`,
        outOfSyncToast("Sync Now", 5000),
      ],
      "not set": [checking, notSet, outOfSyncToast("Sync Now", 5000)],
      "no reason": [checking],
    },
  },
  {
    caller: "syncNow",
    run: syncNow,
    expected: {
      success: [
        syncing,
        reload,
        inSync,
        "success toast Show is in sync with Brevindel",
      ],
      "plugin error": [
        syncing,
        reload,
        `log ${PLUGIN_ERROR}`,
        "toast Plugin is out of date or not installed. Please install now. [Install Plugin] 10000",
      ],
      unreachable: [
        syncing,
        reload,
        "log ERROR: Unable to connect to Brevindel.",
      ],
      "out of sync": [syncing, reload, `log ${DIFFERS}`],
      "not set": [syncing, reload, notSet],
      "no reason": [syncing, reload],
    },
  },
  {
    caller: "backgroundCheck",
    run: backgroundCheck,
    expected: {
      success: [checking, inSync],
      "plugin error": [
        checking,
        `log ${PLUGIN_ERROR}`,
        pluginToast,
        "notify plugin update",
      ],
      unreachable: [checking, "log Unable to connect to Brevindel"],
      "out of sync": [
        checking,
        `log ${DIFFERS}`,
        outOfSyncToast("Sync Now", 10000),
        "notify out of sync",
      ],
      "not set": [
        checking,
        notSet,
        outOfSyncToast("Sync Now", 10000),
        "notify out of sync",
      ],
      "no reason": [checking],
    },
  },
  {
    caller: "backgroundSync",
    run: backgroundSync,
    expected: {
      success: [syncing, reload, inSync],
      "plugin error": [syncing, reload, `log ${PLUGIN_ERROR}`],
      unreachable: [
        syncing,
        reload,
        "log ERROR: Unable to connect to Brevindel.",
      ],
      "out of sync": [syncing, reload, `log ${DIFFERS}`],
      "not set": [syncing, reload, notSet],
      "no reason": [syncing, reload, "log "],
    },
  },
];

describe.each(table)("$caller reports", ({ run, expected }) => {
  it.each(Object.keys(outcomes))("%s", async (outcome) => {
    const { world, reporting } = setUp();
    outcomes[outcome]!(world);
    await run(reporting);
    expect(events).toEqual(expected[outcome]);
  });

  it("nothing after its first line when the show file cannot be read", async () => {
    const { world, reporting } = setUp();
    world.files.clear();
    await expect(run(reporting)).rejects.toMatch(/^Failed to read file/);
    expect(events).toEqual(expected.success.slice(0, 1));
  });
});

describe("toast actions", () => {
  function actionOf(call: number) {
    const options = vi.mocked(toast).mock.calls[call]?.[1];
    return options?.action as unknown as { onClick: () => void };
  }

  it.each([
    { caller: "checkNow", run: checkNow },
    { caller: "backgroundCheck", run: backgroundCheck },
  ])("Sync Now of $caller syncs at once, with a backup", async ({ run }) => {
    const { world, reporting } = setUp();
    outcomes["out of sync"]!(world);
    vi.mocked(toast).mockClear();
    await run(reporting);
    events = [];
    actionOf(0).onClick();
    await vi.waitFor(() => expect(events).toHaveLength(3));
    expect(events).toEqual([syncing, reload, `log ${DIFFERS}`]);
    expect(world.backups.size).toBe(1);
  });

  it.each([
    { caller: "checkNow", run: checkNow },
    { caller: "syncNow", run: syncNow },
    { caller: "backgroundCheck", run: backgroundCheck },
  ])(
    "the plugin action of $caller requests the install at once",
    async ({ run }) => {
      const { world, reporting } = setUp();
      outcomes["plugin error"]!(world);
      world.bridge.handle("install_plugin", () => null);
      vi.mocked(toast).mockClear();
      await run(reporting);
      actionOf(0).onClick();
      await vi.waitFor(() =>
        expect(commandsOf(world)).toContain("install_plugin"),
      );
    },
  );
});

describe("backgroundSync", () => {
  it("logs a reason that is not text as its JSON", async () => {
    const { world, reporting } = setUp();
    world.server = () => answer(400, { detail: { code: 7 } });
    await backgroundSync(reporting);
    expect(events.at(-1)).toBe('log {"code":7}');
  });
});
