// From the moment the window maps until the page is drawn, the operator sees
// the page's own background, never the toolkit's light default.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { createInterface } from "node:readline";
import {
  buildDir,
  freshHome,
  startDisplay,
  startSession,
  stopChild,
  waitFor,
} from "./harness.mjs";

const title = "Brevindel QORV Connector";

// The page's background as the engine draws it, in 8-bit sRGB.
const pageBackgroundScript = `
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const context = canvas.getContext("2d");
  context.fillStyle = getComputedStyle(document.body).backgroundColor;
  context.fillRect(0, 0, 1, 1);
  const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
  return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");`;

function watchFrames(screen) {
  const probe = spawn(join(buildDir, "tests", "first_frames"), [title], {
    env: screen.env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  createInterface({ input: probe.stdout }).on("line", (line) =>
    lines.push(line),
  );
  return {
    probe,
    watching: () => lines[0] === "watching",
    async frames() {
      probe.stdin.end();
      await once(probe, "exit");
      return lines.slice(1).map((line) => {
        const [at, light, edge] = line.split(" ");
        return { at: Number(at), light: Number(light), edge };
      });
    },
  };
}

const near = (a, b) =>
  [1, 3, 5].every(
    (i) =>
      Math.abs(
        parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16),
      ) <= 1,
  );

test("every frame from the window's mapping to the drawn page is in the page's background", async () => {
  const screen = await startDisplay();
  const home = freshHome();
  const watch = watchFrames(screen);
  let session;
  try {
    await waitFor(async () => watch.watching(), { what: "the frame probe" });
    session = await startSession(screen, { env: home.env });
    await waitFor(
      async () =>
        await session.execute("return !!document.querySelector('main h1')"),
      { what: "the page to mount" },
    );
    await session.executeAsync(
      "requestAnimationFrame(() => requestAnimationFrame(arguments[0]))",
    );
    const background = await session.execute(pageBackgroundScript);
    const frames = await watch.frames();

    assert.ok(frames.length > 0, "no frame was read after the window mapped");
    const last = frames.at(-1);
    assert.ok(
      near(last.edge, background),
      `the drawn page's edge is ${last.edge}, its background ${background}`,
    );
    const odd = frames.filter(
      (frame) => !near(frame.edge, background) || frame.light > 0.25,
    );
    assert.deepEqual(
      odd,
      [],
      `frames (ms after mapping) not in the page's background ${background}`,
    );
  } finally {
    await stopChild(watch.probe);
    await session?.stop();
    await screen.stop();
    home.remove();
  }
});
