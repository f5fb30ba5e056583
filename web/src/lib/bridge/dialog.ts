import { invoke } from "./invoke";

export interface FileTypeChoice {
  name: string;
  extensions: string[];
}

// The page picks one file at a time, so the answer is one path or null.
export interface FilePickRequest {
  directory?: false;
  multiple?: false;
  filters?: FileTypeChoice[];
  title?: string;
}

export async function openFileDialog(
  options: FilePickRequest,
): Promise<string | null> {
  Object.freeze(options);
  return invoke<string | null>("plugin:dialog|open", { options });
}
