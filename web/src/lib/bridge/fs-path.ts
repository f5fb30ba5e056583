// The file-system commands take a path as text; a file URL is sent as its text.
export type FsPath = string | URL;

export function fsPathArg(path: FsPath): string {
  if (path instanceof URL) {
    if (path.protocol !== "file:") throw new Error("Must be a file URL.");
    return path.toString();
  }
  return path;
}
