export { UpdaterProvider } from "./components/updater-provider";
export { checkForUpdate } from "./api/check-for-update";
export { installUpdate } from "./api/install-update";
