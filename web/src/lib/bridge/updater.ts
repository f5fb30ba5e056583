import { invoke } from "./invoke";
import { IpcChannel } from "./ipc-channel";
import { ShellResource } from "./shell-resource";

export type UpdateProgressEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateCheckRequest {
  headers?: Record<string, string>;
  timeout?: number;
  proxy?: string;
  target?: string;
}

export interface PackageDownloadRequest {
  headers?: Record<string, string>;
  timeout?: number;
}

// What "plugin:updater|check" answers when an update is available.
export interface FoundUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

// An available update, kept by the updater service until the program ends.
export class UpdateHandle extends ShellResource {
  readonly available = true;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;
  downloadedBytes: ShellResource | undefined;

  constructor(found: FoundUpdate) {
    super(found.rid);
    this.currentVersion = found.currentVersion;
    this.version = found.version;
    this.date = found.date;
    this.body = found.body;
    this.rawJson = found.rawJson;
  }

  async download(
    onEvent?: (event: UpdateProgressEvent) => void,
    options?: PackageDownloadRequest,
  ): Promise<void> {
    const bytesRid = await invoke<number>("plugin:updater|download", {
      onEvent: new IpcChannel(onEvent),
      rid: this.rid,
      ...options,
    });
    this.downloadedBytes = new ShellResource(bytesRid);
  }

  async install(): Promise<void> {
    if (!this.downloadedBytes) {
      throw new Error("Update.install called before Update.download");
    }
    await invoke("plugin:updater|install", {
      updateRid: this.rid,
      bytesRid: this.downloadedBytes.rid,
    });
    this.downloadedBytes = undefined;
  }

  async downloadAndInstall(
    onEvent?: (event: UpdateProgressEvent) => void,
    options?: PackageDownloadRequest,
  ): Promise<void> {
    await invoke("plugin:updater|download_and_install", {
      onEvent: new IpcChannel(onEvent),
      rid: this.rid,
      ...options,
    });
  }

  override async close(): Promise<void> {
    await this.downloadedBytes?.close();
    await super.close();
  }
}

export async function updaterCheck(
  options?: UpdateCheckRequest,
): Promise<UpdateHandle | null> {
  const found = await invoke<FoundUpdate | null>("plugin:updater|check", {
    ...options,
  });
  return found ? new UpdateHandle(found) : null;
}
