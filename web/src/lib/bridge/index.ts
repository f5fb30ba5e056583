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
export {
  loadStore,
  SettingsStoreHandle,
  type StoreOptions,
} from "./store";
export {
  openFileDialog,
  type OpenFileDialogOptions,
  type DialogFilter,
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
  type FsOptions,
  type DirEntry,
} from "./fs";
export {
  fsWatch,
  fsUnwatch,
  type WatchEvent,
  type WatchOptions,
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
  type UpdateMetadata,
  type UpdateProgressEvent,
  type UpdateCheckOptions,
  type UpdateDownloadOptions,
} from "./updater";
export { processRestart } from "./process";
