// The page's alert and confirm, shown as native dialogs of the window. They
// cannot block the page's script thread as the web view's own do, so they
// answer with a promise: alert's settles when the dialog closes, confirm's
// with true for OK and false for Cancel.
(() => {
  "use strict";

  // The protocol names the native side and the page share, written in at build time.
  const PROTOCOL = "@@PROTOCOL@@";
  const invoke = (cmd, args) =>
    window[PROTOCOL.bridge_object].invoke(cmd, args);
  // As the standard functions convert their argument: none is the empty text.
  const text = (message) => (message === undefined ? "" : String(message));

  const replace = (name, fn) =>
    Object.defineProperty(window, name, {
      value: fn,
      writable: true,
      configurable: true,
      enumerable: true,
    });

  replace("alert", function alert(message) {
    return invoke("plugin:dialog|message", { message: text(message) }).then(
      () => undefined,
    );
  });
  replace("confirm", function confirm(message) {
    return invoke("plugin:dialog|confirm", { message: text(message) });
  });
})();
