import {
  shellBridge,
  type CallArguments,
  type CallOptions,
} from "./shell-bridge";

export function invoke<T>(
  cmd: string,
  args: CallArguments = {},
  options?: CallOptions,
): Promise<T> {
  return shellBridge().invoke(cmd, args, options) as Promise<T>;
}
