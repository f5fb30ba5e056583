export { invoke } from "./invoke";
export type { CallArguments, CallOptions, ShellBridge } from "./shell-bridge";
export { IpcChannel, type ChannelMessage } from "./ipc-channel";
export { ShellResource } from "./shell-resource";
export { BaseFolder } from "./base-folder";
export { readFile, writeFile, requestPluginInstall } from "./commands";
export {
  autostartIsEnabled,
  autostartEnable,
  autostartDisable,
} from "./autostart";
export { loadStore, SettingsStoreHandle, type StoreSavePolicy } from "./store";
export {
  openFileDialog,
  type FilePickRequest,
  type FileTypeChoice,
} from "./dialog";
export {
  resolveAppLocalDataFolder,
  pathJoin,
  pathExtname,
  pathBasename,
} from "./path";
export type { FsPath } from "./fs-path";
export {
  fsExists,
  fsMkdir,
  fsReadDir,
  fsReadTextFile,
  fsRemove,
  type PathBase,
  type FolderItem,
} from "./fs";
export {
  fsWatch,
  fsUnwatch,
  type FolderChange,
  type WatchDepth,
  type StopWatching,
} from "./fs-watch";
export {
  httpFetch,
  type HttpFetchOptions,
  type HttpServiceOptions,
} from "./http";
export { notificationIsPermissionGranted } from "./notification";
export {
  updaterCheck,
  UpdateHandle,
  type FoundUpdate,
  type UpdateProgressEvent,
  type UpdateCheckRequest,
  type PackageDownloadRequest,
} from "./updater";
export { processRestart } from "./process";
