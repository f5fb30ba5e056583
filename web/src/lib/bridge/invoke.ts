import {
  shellBridge,
  type InvokeArgs,
  type InvokeOptions,
} from "./shell-bridge";

export function invoke<T>(
  cmd: string,
  args: InvokeArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  return shellBridge().invoke(cmd, args, options) as Promise<T>;
}
