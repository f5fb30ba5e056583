// The page's notification constructor, carried to the native notification
// service. The desktop never asks the operator: the first request settles the
// permission.
(() => {
  "use strict";

  // The protocol names the native side and the page share, written in at build time.
  const PROTOCOL = "@@PROTOCOL@@";
  const invoke = (cmd, args) =>
    window[PROTOCOL.bridge_object].invoke(cmd, args);
  // Nothing has been asked at load, and the page is to ask once.
  let permission = "denied";

  class Notification {
    constructor(title, options) {
      if (arguments.length === 0) {
        throw new TypeError(
          "Failed to construct 'Notification': 1 argument required, but only 0 present.",
        );
      }
      const sent = Object.freeze({ ...options, title: String(title) });
      // Nobody waits for the notification to appear; a refusal still shows
      // in the developer console.
      invoke("plugin:notification|notify", { options: sent }).catch((reason) =>
        console.error("notification not shown:", reason),
      );
    }

    static get permission() {
      return permission;
    }

    static async requestPermission() {
      const answer = await invoke("plugin:notification|request_permission");
      permission =
        answer === "prompt" || answer === "prompt-with-rationale"
          ? "default"
          : answer;
      return answer;
    }
  }

  Object.defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();
