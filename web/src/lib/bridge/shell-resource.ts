import { invoke } from "./invoke";

// A native object in the shell's resource table, named by its resource id.
export class ShellResource {
  readonly #rid: number;

  constructor(rid: number) {
    this.#rid = rid;
  }

  get rid(): number {
    return this.#rid;
  }

  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.#rid });
  }
}
