// The web-view settings the program gives its window, read from the source
// that sets them, so that the printed comparison cannot drift from the code.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { sourceDir } from "../../tests/e2e/harness.mjs";

const windowSource = join(sourceDir, "shell", "gtk", "gtk_window.cpp");
const configFile = join(sourceDir, "config", "app.json");

// The settings the bare window sets to the same values.
const mirrored = ["enable_javascript", "hardware_acceleration_policy"];

// "800x600": the size of the program's window as its configuration gives it.
function programWindowSize() {
  const [window] = JSON.parse(readFileSync(configFile, "utf8")).windows;
  return `${window.width}x${window.height}`;
}

// bareSettingsLine: what the bare window printed of its own settings.
export function programSettingsLines(bareSettingsLine) {
  const source = readFileSync(windowSource, "utf8");
  const calls = [
    ...source.matchAll(
      /webkit_settings_set_(\w+)\(\s*settings,\s*([^;]*?)\);/gs,
    ),
  ].map(([, name, value]) => ({ name, value: value.replace(/\s+/g, " ") }));
  const size = programWindowSize();
  const lines = [
    `program window ${size} (config/app.json); settings (as shell/gtk/gtk_window.cpp sets them): ` +
      (calls
        .map((c) => `${c.name.replaceAll("_", "-")}=${c.value}`)
        .join(", ") || "none"),
  ];
  const unmatched = calls
    .filter((c) => !mirrored.includes(c.name))
    .map((c) => c.name);
  const missing = mirrored.filter(
    (name) => !calls.some((c) => c.name === name),
  );
  if (bareSettingsLine && !bareSettingsLine.includes(`window ${size},`)) {
    lines.push(
      `WARNING: the bare window's size differs from the program's ${size}`,
    );
  }
  if (unmatched.length || missing.length) {
    lines.push(
      `WARNING: the bare window no longer mirrors the program's settings ` +
        `(only the program sets: ${unmatched.join(", ") || "-"}; only the bare window sets: ${missing.join(", ") || "-"})`,
    );
  }
  return lines;
}
