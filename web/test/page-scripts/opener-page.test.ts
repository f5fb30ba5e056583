// @vitest-environment node
import { describe, expect, it } from "vitest";
import { loadPageScript } from "./load-page-script";

const script = "opener/opener_page.js";

// Clicks the element and tells whether the page script kept the window from
// following the link. The test stops every navigation after that, since the
// test window cannot leave its document.
function clickLink(win: any, html: string, init: MouseEventInit = {}) {
  const root = win.document.getElementById("root");
  root.innerHTML = html;
  const target = root.querySelector("[data-click]") ?? root.firstElementChild;
  const event = new win.MouseEvent("click", {
    bubbles: true,
    cancelable: true,
    button: 0,
    ...init,
  });
  let prevented = false;
  const stop = (e: Event) => {
    prevented = e.defaultPrevented;
    e.preventDefault();
  };
  win.addEventListener("click", stop);
  target.dispatchEvent(event);
  win.removeEventListener("click", stop);
  return prevented;
}

describe("links in the page", () => {
  it.each([
    ['<a href="https://example.com/help">help</a>', "https://example.com/help"],
    [
      '<a href="http://example.com:8000/x"><span data-click>x</span></a>',
      "http://example.com:8000/x",
    ],
    ['<a href="mailto:ops@example.com">mail</a>', "mailto:ops@example.com"],
    ['<a href="//other.example/">other</a>', "http://other.example/"],
  ])("%s opens %s through the opener instead of navigating", (html, url) => {
    const { win, invoke } = loadPageScript(script, {
      "plugin:opener|open_url": () => null,
    });
    expect(clickLink(win, html)).toBe(true);
    expect(invoke.mock.calls).toEqual([["plugin:opener|open_url", { url }]]);
  });

  it.each([
    ["a link of the page's own origin", '<a href="/settings">settings</a>', {}],
    ["a script link", '<a href="javascript:void 0">run</a>', {}],
    ["an anchor without a target", "<a>plain</a>", {}],
    ["another button", '<a href="https://example.com/">x</a>', { button: 2 }],
  ])("%s is left alone", (_what, html, init) => {
    const { win, invoke } = loadPageScript(script);
    expect(clickLink(win, html, init)).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("leaves a click that the page handled itself", () => {
    const { win, invoke } = loadPageScript(script);
    win.document.addEventListener("click", (e: Event) => e.preventDefault());
    clickLink(win, '<a href="https://example.com/">x</a>');
    expect(invoke).not.toHaveBeenCalled();
  });
});
