export type CheckResult =
  { result: true; data: unknown } | { result: false; error?: unknown };

export const NOT_SET = "QORV file or Brevindel IP address not set";
export const UNABLE_TO_CONNECT = "ERROR: Unable to connect to Brevindel.";
export const UNABLE_TO_WRITE = "ERROR: Unable to write to qorv file.";
