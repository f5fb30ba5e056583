import { invoke } from "./invoke";
import { IpcChannel } from "./ipc-channel";
import { ShellResource } from "./shell-resource";

export type UpdateProgressEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateCheckOptions {
  headers?: Record<string, string>;
  timeout?: number;
  proxy?: string;
  target?: string;
}

export interface UpdateDownloadOptions {
  headers?: Record<string, string>;
  timeout?: number;
}

// What "plugin:updater|check" answers when an update is available.
export interface UpdateMetadata {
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

  constructor(metadata: UpdateMetadata) {
    super(metadata.rid);
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  async download(
    onEvent?: (event: UpdateProgressEvent) => void,
    options?: UpdateDownloadOptions,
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
    options?: UpdateDownloadOptions,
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
  options?: UpdateCheckOptions,
): Promise<UpdateHandle | null> {
  const metadata = await invoke<UpdateMetadata | null>("plugin:updater|check", {
    ...options,
  });
  return metadata ? new UpdateHandle(metadata) : null;
}
