// The page bridge. The shell injects this script at document start into the
// top frame of its own page, with the per-process call key written in, and
// every call of the page to the native side passes through it.
(() => {
  "use strict";

  const CALL_KEY = "@@CALL_KEY@@";
  // The protocol names the native side and the page share, written in at build time.
  const PROTOCOL = "@@PROTOCOL@@";
  const WIRE_FORM = PROTOCOL.serialize_method;
  const POLL_MS = 50;

  const tagOf = (value) => Object.prototype.toString.call(value);
  const isMap = (value) => tagOf(value) === "[object Map]";
  const isArrayBuffer = (value) => tagOf(value) === "[object ArrayBuffer]";
  const isUint8Array = (value) => tagOf(value) === "[object Uint8Array]";

  // --- callbacks -------------------------------------------------------------

  function randomId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function callbackName(id) {
    return PROTOCOL.callback_prefix + id;
  }

  function transformCallback(handler, once = false) {
    let id = randomId();
    while (Object.prototype.hasOwnProperty.call(window, callbackName(id))) {
      id = randomId();
    }
    const name = callbackName(id);
    Object.defineProperty(window, name, {
      value: (result) => {
        if (once) Reflect.deleteProperty(window, name);
        return handler && handler(result);
      },
      writable: false,
      configurable: true,
    });
    return id;
  }

  function cleanupCallback(id) {
    Reflect.deleteProperty(window, callbackName(id));
  }

  function settle(id, value) {
    const callback = window[callbackName(id)];
    if (typeof callback === "function") callback(value);
  }

  // --- serialisation ---------------------------------------------------------

  // JSON.stringify hands the replacer the value after toJSON; the holder still
  // has the original, so the serialisation method wins over toJSON.
  function replacer(key, value) {
    const original = this[key];
    if (
      original !== null &&
      typeof original === "object" &&
      typeof original[WIRE_FORM] === "function"
    ) {
      return original[WIRE_FORM]();
    }
    if (isMap(original)) return Object.fromEntries(original);
    if (isUint8Array(original)) return Array.from(original);
    if (isArrayBuffer(original)) return Array.from(new Uint8Array(original));
    return value;
  }

  function rawBytesOf(args) {
    if (isArrayBuffer(args)) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    }
    if (Array.isArray(args)) return Uint8Array.from(args);
    return null;
  }

  function serialize(args) {
    const bytes = rawBytesOf(args);
    if (bytes) return { bytes };
    return { json: JSON.stringify(args, replacer) };
  }

  // --- transports ------------------------------------------------------------

  let protocolBlocked = false;

  function messageHandler() {
    const webkit = window.webkit;
    return (
      webkit &&
      webkit.messageHandlers &&
      webkit.messageHandlers[PROTOCOL.message_handler]
    );
  }

  function canCarryCalls() {
    return typeof window.fetch === "function" || Boolean(messageHandler());
  }

  function readAnswer(response) {
    const type = (response.headers.get("Content-Type") || "")
      .split(";")[0]
      .trim()
      .toLowerCase();
    if (type === "application/json") return response.json();
    // Text is the answer's own: a leading byte-order mark is part of it.
    if (type === "text/plain") {
      return response
        .arrayBuffer()
        .then((bytes) =>
          new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes),
        );
    }
    return response.arrayBuffer();
  }

  function callHeaders(call) {
    const headers = new Headers(call.options && call.options.headers);
    headers.set(
      "Content-Type",
      call.body.bytes ? "application/octet-stream" : "application/json",
    );
    headers.set(PROTOCOL.callback_header, String(call.callback));
    headers.set(PROTOCOL.error_header, String(call.error));
    headers.set(PROTOCOL.call_key_header, CALL_KEY);
    return headers;
  }

  function sendByProtocol(call) {
    let headers;
    try {
      headers = callHeaders(call);
    } catch (reason) {
      settle(call.error, String(reason));
      return;
    }
    let request;
    try {
      request = window.fetch(
        location.origin + PROTOCOL.call_path + encodeURIComponent(call.cmd),
        {
          method: "POST",
          body: call.body.bytes || call.body.json,
          headers,
        },
      );
    } catch (reason) {
      request = Promise.reject(reason);
    }
    request.then(
      (response) => {
        const ok = response.headers.get(PROTOCOL.ok_header) === "true";
        return readAnswer(response).then(
          (answer) => settle(ok ? call.callback : call.error, answer),
          (reason) => settle(call.error, String(reason)),
        );
      },
      (reason) => {
        if (!messageHandler()) {
          settle(call.error, String(reason));
          return;
        }
        if (!protocolBlocked) {
          protocolBlocked = true;
          console.warn(
            "The connector's page could not reach the program by request; its calls are posted as script messages instead.",
          );
        }
        sendByMessage(call);
      },
    );
  }

  // Only reached once the message handler is known to exist.
  function sendByMessage(call) {
    const payload = call.body.bytes
      ? Array.from(call.body.bytes)
      : JSON.parse(call.body.json === undefined ? "null" : call.body.json);
    messageHandler().postMessage(
      JSON.stringify({
        cmd: call.cmd,
        callback: call.callback,
        error: call.error,
        payload,
        options: { ...call.options },
        key: CALL_KEY,
      }),
    );
  }

  function send(call) {
    if (!protocolBlocked && typeof window.fetch === "function") {
      sendByProtocol(call);
    } else {
      sendByMessage(call);
    }
  }

  // --- the call queue --------------------------------------------------------

  const waiting = [];
  let pollTimer = null;

  function flush() {
    if (!canCarryCalls()) {
      if (pollTimer === null) {
        pollTimer = setTimeout(() => {
          pollTimer = null;
          flush();
        }, POLL_MS);
      }
      return;
    }
    while (waiting.length > 0) send(waiting.shift());
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((answer) => {
        cleanupCallback(error);
        resolve(answer);
      }, true);
      const error = transformCallback((failure) => {
        cleanupCallback(callback);
        reject(failure);
      }, true);
      let body;
      try {
        body = serialize(args);
      } catch (reason) {
        cleanupCallback(callback);
        cleanupCallback(error);
        reject(reason);
        return;
      }
      waiting.push({ cmd, callback, error, body, options });
      flush();
    });
  }

  Object.defineProperty(window, PROTOCOL.bridge_object, {
    value: Object.freeze({
      invoke,
      transformCallback,
      cleanupCallback,
      wireFormMethod: WIRE_FORM,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
