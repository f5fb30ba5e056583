import { PROTOCOL } from "./protocol";
import { WIRE_FORM, shellBridge } from "./shell-bridge";

export type ChannelMessage<T> =
  { index: number; message: T } | { index: number; end: true };

// Delivers a native command's messages to `onmessage` exactly once each and in
// the order they were sent, however their deliveries are ordered on arrival.
export class IpcChannel<T = unknown> {
  readonly id: number;
  #onmessage: (payload: T) => void = () => {};
  #nextIndex = 0;
  #held = new Map<number, T>();
  #endIndex: number | undefined;

  constructor(onmessage?: (payload: T) => void) {
    this.id = shellBridge().transformCallback<ChannelMessage<T>>(
      (message) => this.#receive(message),
      false,
    );
    if (onmessage) this.#onmessage = onmessage;
  }

  get onmessage(): (payload: T) => void {
    return this.#onmessage;
  }

  set onmessage(handler: (payload: T) => void) {
    this.#onmessage = handler;
  }

  #receive(message: ChannelMessage<T>): void {
    if ("end" in message) {
      if (message.index === this.#nextIndex) this.#close();
      else this.#endIndex = message.index;
      return;
    }
    if (message.index !== this.#nextIndex) {
      this.#held.set(message.index, message.message);
      return;
    }
    this.#deliver(message.message);
    while (this.#held.has(this.#nextIndex)) {
      const payload = this.#held.get(this.#nextIndex) as T;
      this.#held.delete(this.#nextIndex);
      this.#deliver(payload);
    }
    if (this.#nextIndex === this.#endIndex) this.#close();
  }

  // The index moves on before the handler runs, so a handler that throws
  // does not leave every later message held for good.
  #deliver(payload: T): void {
    this.#nextIndex += 1;
    this.#onmessage(payload);
  }

  #close(): void {
    shellBridge().cleanupCallback(this.id);
  }

  [WIRE_FORM](): string {
    return PROTOCOL.channel_reference_prefix + this.id;
  }

  toJSON(): string {
    return this[WIRE_FORM]();
  }
}
