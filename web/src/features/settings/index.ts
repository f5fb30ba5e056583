export { settingsSchema, type ConnectorSettings } from "./schema";
export { useStoredSettings } from "./hooks/use-stored-settings";
export { saveSettings } from "./api/save-settings";
export { openSettingsStore } from "./api/open-settings-store";
