// The page as the operator sees it, read and driven through the session:
// the activity log, the toasts and the buttons.
import { sleep, waitFor } from "./harness.mjs";

export function pageView(session) {
  const view = {};

  view.logLines = () =>
    session.execute(`
      const panel = document.querySelector('[aria-labelledby="logs-heading"]');
      return [...panel.querySelectorAll(".grid")].map(
        (row) => row.children[1].textContent);`);

  // The toasts raised since the last markToastsSeen.
  view.toasts = () =>
    session.execute(`
      return [...document.querySelectorAll(
        "[data-sonner-toast]:not([data-e2e-seen])")].map((t) => ({
          text: t.querySelector("[data-title]")?.textContent,
          action: t.querySelector("[data-button]")?.textContent ?? null,
        }));`);

  // Marked, not removed: the toasts' own library removes them in time.
  view.markToastsSeen = () =>
    session.execute(`
      for (const t of document.querySelectorAll("[data-sonner-toast]")) {
        t.setAttribute("data-e2e-seen", "");
      }`);

  // Clicks the button named `name`; within the open dialog when there is one.
  view.click = (name, index = 0) =>
    session.execute(
      `const scope = document.querySelector('[role="dialog"]') ?? document;
       const buttons = [...scope.querySelectorAll("button")].filter(
         (b) => b.textContent.trim() === arguments[0]);
       if (!buttons[arguments[1]]) throw new Error("no button " + arguments[0]);
       buttons[arguments[1]].click();`,
      [name, index],
    );

  // Waits until the log is exactly `expected` and stays so for a moment.
  view.logSettlesTo = async (expected, what) => {
    let last;
    await waitFor(
      async () => {
        last = await view.logLines();
        return JSON.stringify(last) === JSON.stringify(expected);
      },
      { timeout: 20000, what: `${what}: ${JSON.stringify(last)}` },
    );
    await sleep(500);
    const now = await view.logLines();
    if (JSON.stringify(now) !== JSON.stringify(expected)) {
      throw new Error(`${what}: the log went on to ${JSON.stringify(now)}`);
    }
  };

  return view;
}
