import { invoke } from "./invoke";
import { ShellResource } from "./shell-resource";

export interface StoreSavePolicy {
  autoSave?: boolean;
}

export class SettingsStoreHandle extends ShellResource {
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [value, present] = await invoke<[T, boolean]>("plugin:store|get", {
      rid: this.rid,
      key,
    });
    return present ? value : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await invoke("plugin:store|set", { rid: this.rid, key, value });
  }

  async save(): Promise<void> {
    await invoke("plugin:store|save", { rid: this.rid });
  }
}

export async function loadStore(
  path: string,
  options: StoreSavePolicy,
): Promise<SettingsStoreHandle> {
  const rid = await invoke<number>("plugin:store|load", { path, ...options });
  return new SettingsStoreHandle(rid);
}
