// Desktop notifications from the page reach the notification server of the
// desktop session: here a private session bus with a stand-in server that
// writes each notification it receives as one JSON line.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  buildDir,
  invokeInPage,
  programFixture,
  sleep,
  waitFor,
} from "./harness.mjs";

const identifier = "com.brevindelworks.qorv.installer.app";
const folder = mkdtempSync(join(tmpdir(), "connector-bus-"));
const bus = {};

// A bus of the test's own: nothing is activated on it, so the only
// notification server is the stand-in, and only while it runs.
function startBus() {
  const config = join(folder, "bus.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${folder}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>`,
  );
  const daemon = spawn(
    "dbus-daemon",
    ["--config-file", config, "--nofork", "--print-address"],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  return new Promise((resolve, reject) => {
    let text = "";
    daemon.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ daemon, address: text.trim() });
    });
    daemon.once("exit", (code) =>
      reject(new Error(`dbus-daemon exited with ${code}`)),
    );
  });
}

function startNotificationServer() {
  const server = spawn(
    join(buildDir, "tests", "fake_notification_server"),
    [],
    {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  const lines = [];
  let rest = "";
  server.stdout.on("data", (chunk) => {
    const parts = (rest + chunk).split("\n");
    rest = parts.pop();
    lines.push(...parts);
  });
  return { server, lines };
}

before(async () => {
  Object.assign(bus, await startBus());
});

const program = programFixture({
  env: {
    get DBUS_SESSION_BUS_ADDRESS() {
      return bus.address;
    },
  },
});

after(() => {
  bus.notifications?.server.kill();
  bus.daemon?.kill();
  rmSync(folder, { recursive: true, force: true });
});

const showInPage = (title, body) =>
  program.session.executeAsync(
    `const [title, body, done] = arguments;
     Notification.requestPermission().then(() => {
       new Notification(title, { body });
       done(Notification.permission);
     });`,
    [title, body],
  );

test("without a notification server a notification is dropped quietly", async () => {
  assert.equal(
    await showInPage("Brevindel Connector", "nobody listens"),
    "granted",
  );
  assert.deepEqual(
    await invokeInPage(program.session, "plugin:notification|notify", {
      options: { title: "Brevindel Connector", body: "nobody listens" },
    }),
    { ok: null },
  );
  await sleep(200);
  assert.equal(program.session.exitCode(), undefined, "the program runs on");
  assert.equal(await program.session.execute("return 1 + 1"), 2);
});

test("a page notification is sent with its title, body and the program's hints", async () => {
  bus.notifications = startNotificationServer();
  await waitFor(() => bus.notifications.lines.includes("ready"), {
    what: "the notification server",
  });
  const body = "Show is out of sync with Brevindel. Please sync now.";
  await showInPage("Brevindel Connector", body);
  const line = await waitFor(
    () => bus.notifications.lines.find((l) => l.includes(body)),
    { what: "the notification on the bus" },
  );
  assert.deepEqual(JSON.parse(line), {
    app_name: "brevindel-connector",
    replaces_id: 0,
    app_icon: "",
    summary: "Brevindel Connector",
    body,
    actions: [],
    hints: { "suppress-sound": true, "desktop-entry": identifier },
    expire_timeout: -1,
  });
});
