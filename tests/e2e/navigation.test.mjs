// The window shows the program's own page and nothing else. A link to
// another site opens in the desktop's default browser (here a stand-in that
// writes down what it was given); the window, its frames and new windows
// never load another origin, so remote content never reaches the bridge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { programFixture, sleep, waitFor } from "./harness.mjs";

// A loopback address that nothing else here binds.
const elsewhere = "http://127.91.0.8:8000";
const requests = [];
const server = createServer((request, response) => {
  requests.push(request.url);
  response.writeHead(200, { "Content-Type": "text/html" });
  response.end("<!doctype html><title>elsewhere</title><p>elsewhere");
});

const browser = {};
const program = programFixture({ prepare: installBrowser });

// The desktop's default browser for http and https, in the program's home.
function installBrowser(home) {
  browser.opened = join(home.home, "opened.txt");
  const script = join(home.home, "fake-browser");
  writeFileSync(
    script,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${browser.opened}'\n`,
  );
  chmodSync(script, 0o755);
  const applications = join(home.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\n" +
      "x-scheme-handler/http=fake-browser.desktop\n" +
      "x-scheme-handler/https=fake-browser.desktop\n",
  );
}

before(
  () => new Promise((resolve) => server.listen(8000, "127.91.0.8", resolve)),
);
after(() => new Promise((resolve) => server.close(resolve)));

const ownPage = async () =>
  (await program.session.url()).startsWith("app://localhost/");

test("a link to another site opens in the default browser, not in the window", async () => {
  await program.session.execute(
    `const link = document.createElement("a");
     link.href = arguments[0];
     link.textContent = "Help";
     link.id = "away";
     document.body.prepend(link);`,
    [`${elsewhere}/help?topic=sync`],
  );
  await program.session.click("//a[@id='away']");
  const opened = await waitFor(
    () => existsSync(browser.opened) && readFileSync(browser.opened, "utf8"),
    { what: "the default browser to be started" },
  );
  assert.equal(opened, `${elsewhere}/help?topic=sync\n`);
  assert.ok(await ownPage());
  assert.deepEqual(requests, [], "the window did not load the link");
});

test("neither the window nor a frame nor a new window loads another origin", async () => {
  await program.session.execute(
    `const frame = document.createElement("iframe");
     frame.src = arguments[0] + "/frame";
     document.body.appendChild(frame);
     window.open(arguments[0] + "/window");
     setTimeout(() => { location.href = arguments[0] + "/moved"; }, 0);`,
    [elsewhere],
  );
  await sleep(1500);
  assert.ok(await ownPage());
  assert.equal(
    await program.session.execute(`return typeof window.__connectorBridge`),
    "object",
    "the program's page is still the one shown",
  );
  assert.deepEqual(requests, []);
});
