// A private D-Bus session bus for one program run, with a monitor that keeps
// every desktop notification the program asks for. No notification server
// owns the name on it, so nothing is shown; the requests are seen all the
// same, as they pass through the bus.
import { spawn } from "node:child_process";
import { stopChild, waitFor } from "./harness.mjs";

// The Notify calls in dbus-monitor's output, as { summary, body }: the
// fourth and fifth of the call's arguments, after the application's name,
// the id it replaces and its icon.
function notifyCalls(text) {
  return text
    .split(/\n(?=\S)/)
    .filter((block) => /^method call .*member=Notify$/m.test(block))
    .map((block) => {
      const values = block.split("\n").slice(1);
      const text = (line) => /^\s+string "(.*)"$/.exec(line ?? "")?.[1];
      return { summary: text(values[3]), body: text(values[4]) };
    });
}

export async function startNotificationBus() {
  const daemon = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--nopidfile", "--print-address=1"],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  let address = "";
  daemon.stdout.on("data", (chunk) => (address += chunk));
  await waitFor(() => address.includes("\n"), { what: "the session bus" });
  address = address.trim();
  const monitor = spawn(
    "dbus-monitor",
    ["--address", address, "interface='org.freedesktop.Notifications'"],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  let seen = "";
  monitor.stdout.on("data", (chunk) => (seen += chunk));
  // The monitor is in place once the bus has greeted it.
  await waitFor(() => seen.includes("NameAcquired"), {
    what: "the bus monitor",
  });
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    notifications: () => notifyCalls(seen),
    stop: async () => {
      await stopChild(monitor);
      await stopChild(daemon);
    },
  };
}
