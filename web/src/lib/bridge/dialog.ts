import { invoke } from "./invoke";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

// The page picks one file at a time, so the answer is one path or null.
export interface OpenFileDialogOptions {
  directory?: false;
  multiple?: false;
  filters?: DialogFilter[];
  title?: string;
}

export async function openFileDialog(
  options: OpenFileDialogOptions,
): Promise<string | null> {
  Object.freeze(options);
  return invoke<string | null>("plugin:dialog|open", { options });
}
