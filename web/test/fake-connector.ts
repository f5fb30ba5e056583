import {
  channelCallback,
  installFakeBridge,
  type CommandHandler,
  type FakeBridge,
} from "./fake-bridge";

// An in-memory model of what the page reaches through the bridge: the
// settings store, the show file and other absolute files behind read_file and
// write_file, the app-local-data folder with its backups, the path service
// (Windows rules) and the Brevindel server behind the http service.

export const APP_LOCAL_DATA =
  "C:\\Users\\op\\AppData\\Local\\com.brevindelworks.qorv.installer.app";
export const BACKUPS_DIR = `${APP_LOCAL_DATA}\\backups`;

export interface ServerAnswer {
  status: number;
  body: string;
}

export interface ServerRequest {
  method: string;
  url: string;
  headers: [string, string][];
  data: number[] | null;
  text: string;
}

export interface FakeConnector {
  bridge: FakeBridge;
  store: Record<string, unknown>;
  /** Files outside the app-local-data folder, by absolute path. */
  files: Map<string, string>;
  /** The backups folder's files by name, in listing order. */
  backups: Map<string, string>;
  folders: { appLocalData: boolean; backups: boolean };
  requests: ServerRequest[];
  /** Answers the next request; a text is a refusal of the http service. */
  server: (request: ServerRequest) => ServerAnswer | string;
}

function fileName(path: string): string {
  return path.slice(
    Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")) + 1,
  );
}

function extname(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) throw "path does not have an extension";
  return name.slice(dot + 1);
}

function join(parts: string[]): string {
  return parts.reduce((joined, part) =>
    /[\\/]$/.test(joined) ? joined + part : `${joined}\\${part}`,
  );
}

function relativeInAppLocalData(args: {
  path: string;
  options?: { baseDir?: number };
}): string {
  if (args.options?.baseDir !== 15) throw `forbidden path: ${args.path}`;
  return args.path.replace(/\//g, "\\");
}

export const SERVER_ADDRESS = "192.168.0.2";

/** A connector set up as after a submission naming `show`, which holds `text`. */
export function installConfiguredConnector(
  show: string,
  text: string,
): FakeConnector {
  const world = installFakeConnector();
  world.store = { brevindel: SERVER_ADDRESS, qorv: show };
  world.files.set(show, text);
  return world;
}

export function installFakeConnector(
  overrides: Record<string, CommandHandler> = {},
): FakeConnector {
  const world: FakeConnector = {
    bridge: undefined as unknown as FakeBridge,
    store: {},
    files: new Map(),
    backups: new Map(),
    folders: { appLocalData: true, backups: true },
    requests: [],
    server: () => ({ status: 200, body: "{}" }),
  };

  const backupName = (relative: string) => {
    const match = /^backups\\([^\\]+)$/.exec(relative);
    return match?.[1];
  };

  const handlers: Record<string, CommandHandler> = {
    "plugin:store|load": () => 1,
    "plugin:store|get": ({ key }) =>
      key in world.store ? [world.store[key], true] : [null, false],
    read_file: ({ path }) => {
      const inBackups = path.startsWith(`${BACKUPS_DIR}\\`)
        ? world.backups.get(path.slice(BACKUPS_DIR.length + 1))
        : undefined;
      const text = inBackups ?? world.files.get(path);
      if (text === undefined) {
        throw "Failed to read file: The system cannot find the file specified. (os error 2)";
      }
      return text;
    },
    write_file: ({ path, content }) => {
      if (path.startsWith(`${BACKUPS_DIR}\\`)) {
        if (!world.folders.backups) {
          throw "The system cannot find the path specified. (os error 3)";
        }
        world.backups.set(path.slice(BACKUPS_DIR.length + 1), content);
      } else {
        world.files.set(path, content);
      }
      return null;
    },
    "plugin:path|resolve_directory": ({ directory }) => {
      if (directory !== 15) throw "unexpected base folder";
      return APP_LOCAL_DATA;
    },
    "plugin:path|join": ({ paths }) => join(paths),
    "plugin:path|extname": ({ path }) => extname(path),
    "plugin:path|basename": ({ path, ext }) => {
      const name = fileName(path);
      return ext && name.endsWith(ext) ? name.slice(0, -ext.length) : name;
    },
    "plugin:fs|exists": (args) => {
      const relative = relativeInAppLocalData(args);
      if (relative === "") return world.folders.appLocalData;
      if (relative === "backups") return world.folders.backups;
      const name = backupName(relative);
      return name !== undefined && world.backups.has(name);
    },
    "plugin:fs|mkdir": (args) => {
      const relative = relativeInAppLocalData(args);
      if (relative === "" && !world.folders.appLocalData) {
        world.folders.appLocalData = true;
      } else if (
        relative === "backups" &&
        world.folders.appLocalData &&
        !world.folders.backups
      ) {
        world.folders.backups = true;
      } else {
        throw `failed to create directory at path: ${relative}`;
      }
      return null;
    },
    "plugin:fs|read_dir": (args) => {
      if (
        relativeInAppLocalData(args) !== "backups" ||
        !world.folders.backups
      ) {
        throw `failed to read directory at path: ${args.path}`;
      }
      return [...world.backups.keys()].map((name) => ({
        name,
        isDirectory: false,
        isFile: true,
        isSymlink: false,
      }));
    },
    "plugin:fs|read_text_file": (args) => {
      const name = backupName(relativeInAppLocalData(args));
      const text = name === undefined ? undefined : world.backups.get(name);
      if (text === undefined) throw `failed to open file at path: ${args.path}`;
      return new TextEncoder().encode(text).buffer;
    },
    "plugin:fs|remove": (args) => {
      const name = backupName(relativeInAppLocalData(args));
      if (name === undefined || !world.backups.delete(name)) {
        throw `failed to remove path: ${args.path}`;
      }
      return null;
    },
    "plugin:http|fetch": ({ clientConfig }) => {
      const request: ServerRequest = {
        method: clientConfig.method,
        url: clientConfig.url,
        headers: clientConfig.headers,
        data: clientConfig.data,
        text: new TextDecoder().decode(
          Uint8Array.from(clientConfig.data ?? []),
        ),
      };
      world.requests.push(request);
      pending.set(7, request);
      return 7;
    },
    "plugin:http|fetch_send": ({ rid }) => {
      const request = pending.get(rid);
      pending.delete(rid);
      if (!request) throw "request not found";
      const answer = world.server(request);
      if (typeof answer === "string") throw answer;
      bodies.set(8, answer.body);
      return {
        status: answer.status,
        statusText: "",
        url: request.url,
        headers: [["content-type", "application/json"]],
        rid: 8,
      };
    },
    "plugin:http|fetch_read_body": ({ rid, streamChannel }) => {
      const body = new TextEncoder().encode(bodies.get(rid) ?? "");
      const deliver = channelCallback(streamChannel);
      let index = 0;
      if (body.length > 0) {
        deliver({ index: index++, message: [...body, 0] });
      }
      deliver({ index: index++, message: [1] });
      deliver({ index, end: true });
      return null;
    },
    "plugin:http|fetch_cancel": () => null,
    ...overrides,
  };
  const pending = new Map<number, ServerRequest>();
  const bodies = new Map<number, string>();
  world.bridge = installFakeBridge(handlers);
  return world;
}

/** The commands of the calls made so far, in order. */
export function commandsOf(world: FakeConnector): string[] {
  return world.bridge.calls.map((call) => call.cmd);
}
