// Links to other sites open in the desktop's default program; the window
// itself stays on the program's page.
(() => {
  "use strict";

  // The protocol names the native side and the page share, written in at build time.
  const PROTOCOL = "@@PROTOCOL@@";
  const invoke = (cmd, args) =>
    window[PROTOCOL.bridge_object].invoke(cmd, args);

  function linkOf(event) {
    for (const node of event.composedPath()) {
      if (node instanceof Element && node.localName === "a") {
        return node.hasAttribute("href") ? node : null;
      }
    }
    return null;
  }

  // Clicks the page handled itself, and links that run script instead of
  // navigating, are left alone.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = linkOf(event);
    if (!link) return;
    let url;
    try {
      url = new URL(link.getAttribute("href"), document.baseURI);
    } catch {
      return;
    }
    if (url.protocol === "javascript:" || url.origin === location.origin) {
      return;
    }
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch((reason) =>
      console.error("link not opened:", reason),
    );
  });
})();
