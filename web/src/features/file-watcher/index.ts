export { FileWatcherProvider } from "./components/file-watcher-provider";
export {
  startWatcher,
  stopWatcher,
  onShowFileEvent,
  isModifyEvent,
  showFileUnwatch,
  type ShowFileEvent,
} from "./api/show-file-watch";
