export { checkOrSync, SERVER_WAIT_MS } from "./api/check-or-sync";
export { serverUrl } from "./api/server-url";
export {
  NOT_SET,
  UNABLE_TO_CONNECT,
  UNABLE_TO_WRITE,
  type CheckResult,
} from "./api/check-result";
export {
  checkNow,
  syncNow,
  backgroundCheck,
  backgroundSync,
  type Reporting,
} from "./callers";
export { useShowSync, type ShowSync } from "./hooks/use-show-sync";
