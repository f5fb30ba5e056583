import { UNABLE_TO_CONNECT, type CheckResult } from "./check-result";

export type OutcomeClass = "success" | "pluginError" | "unreachable" | "other";

// The first class that fits. A failure whose reason is not text fits none:
// the server broke its side of the exchange, and the callers that sort say
// nothing more about it.
export function classify(outcome: CheckResult): OutcomeClass | undefined {
  if (outcome.result) return "success";
  if (typeof outcome.error !== "string") return undefined;
  if (outcome.error.startsWith("Plugin Error")) return "pluginError";
  if (outcome.error === UNABLE_TO_CONNECT) return "unreachable";
  return "other";
}

// The reason as a log line holds it; a server may send anything.
export function reasonText(outcome: CheckResult): string {
  if (outcome.result || outcome.error === undefined) return "";
  if (typeof outcome.error === "string") return outcome.error;
  return JSON.stringify(outcome.error);
}
