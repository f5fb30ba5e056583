// The bridge's protocol names, shared with the native side and the bridge
// script; the shell's build reads the same file.
import protocol from "../../../../shell/core/ipc/protocol.json";

export const PROTOCOL: Readonly<typeof protocol> = Object.freeze(protocol);
