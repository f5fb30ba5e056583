export { checkOrSync, SERVER_WAIT_MS } from "./api/check-or-sync";
export { serverUrl } from "./api/server-url";
export {
  NOT_SET,
  UNABLE_TO_CONNECT,
  UNABLE_TO_WRITE,
  type CheckResult,
} from "./api/check-result";

// The operator's check and sync plug in here.
const idle = async (): Promise<void> => {};
const showSync = { checkNow: idle, syncNow: idle };

export function useShowSync(): {
  checkNow: () => Promise<void>;
  syncNow: () => Promise<void>;
} {
  return showSync;
}
