// The program starts, opens its one window and shows the embedded page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import {
  buildDir,
  programFixture,
  findWindows,
  run,
  screenshot,
} from "./harness.mjs";

const program = programFixture();

test("the window main opens with its title and size", async () => {
  const [id] = await findWindows(program.screen, "Brevindel QORV Connector");
  assert.ok(id, "no window titled Brevindel QORV Connector");
  const info = await run("xwininfo", ["-id", id], program.screen.env);
  assert.match(info, /Width: 800\b/);
  assert.match(info, /Height: 600\b/);
  assert.match(info, /Map State: IsViewable/);
  assert.deepEqual(
    {
      width: (await program.session.windowRect()).width,
      height: (await program.session.windowRect()).height,
    },
    { width: 800, height: 600 },
  );
});

test("the page comes from the embedded table", async () => {
  assert.equal(await program.session.title(), "Brevindel QORV Installer");
  assert.equal(await program.session.url(), "app://localhost/");
  const page = await program.session.execute(`
    const script = document.querySelector('script[type="module"]');
    const sheet = document.querySelector('link[rel="stylesheet"]');
    return {
      root: !!document.getElementById("root"),
      mounted: document.getElementById("root").childElementCount > 0,
      script: script.getAttribute("src"),
      crossorigin: script.hasAttribute("crossorigin") && sheet.hasAttribute("crossorigin"),
      styled: getComputedStyle(document.body).margin === "0px",
    };`);
  assert.equal(page.root, true);
  assert.equal(page.mounted, true, "the page script did not mount the page");
  assert.match(page.script, /^\/assets\/index-[\w-]{8}\.js$/);
  assert.equal(page.crossorigin, true);
  const [id] = await findWindows(program.screen, "Brevindel QORV Connector");
  await screenshot(program.screen, id, join(buildDir, "e2e-window.png"));
});

test("every answer of the page origin carries the origin header", async () => {
  const answer = await program.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    fetch("/no-such-page").then(async (r) => done({
      status: r.status,
      type: r.headers.get("Content-Type"),
      origin: r.headers.get("Access-Control-Allow-Origin"),
      policy: r.headers.get("Content-Security-Policy"),
      index: (await r.text()).includes('<div id="root">'),
    }), (e) => done(String(e)));`);
  assert.deepEqual(answer, {
    status: 200,
    type: "text/html",
    origin: "app://localhost",
    policy: null,
    index: true,
  });
});
