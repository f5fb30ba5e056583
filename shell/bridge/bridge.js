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

  // Each byte of a byte list as JSON text with the comma that follows it:
  // four characters from byte * 4 (the unused ones are overwritten by the
  // next byte), of which LIST_TEXT_LENGTHS[byte] count.
  const LIST_TEXTS = new Uint8Array(256 * 4);
  const LIST_TEXT_LENGTHS = new Uint8Array(256);
  for (let byte = 0; byte < 256; byte++) {
    const text = `${byte},`;
    LIST_TEXT_LENGTHS[byte] = text.length;
    for (let i = 0; i < text.length; i++) {
      LIST_TEXTS[byte * 4 + i] = text.charCodeAt(i);
    }
  }

  // A byte list written as the JSON array of its values straight into out at
  // at, without a number or a string per byte; the end of what was written.
  // out has room for four characters a byte and the brackets.
  function writeByteList(bytes, out, at) {
    out[at++] = 0x5b; // [
    for (let i = 0; i < bytes.length; i++) {
      const byte = bytes[i];
      const from = byte * 4;
      out[at] = LIST_TEXTS[from];
      out[at + 1] = LIST_TEXTS[from + 1];
      out[at + 2] = LIST_TEXTS[from + 2];
      out[at + 3] = LIST_TEXTS[from + 3];
      at += LIST_TEXT_LENGTHS[byte];
    }
    if (bytes.length > 0) at--; // the last comma
    out[at++] = 0x5d; // ]
    return at;
  }

  // The arguments as JSON text. Byte lists in them (Uint8Array, ArrayBuffer)
  // are arrays of byte values on the wire; a file of tens of MiB made into
  // numbers and strings would hold the page for seconds, so each is left as
  // a marker by JSON.stringify and written as bytes into the text after.
  function jsonOf(args) {
    const lists = [];
    const marker = `bytes-${randomId()}-${randomId()}-`;
    // JSON.stringify hands the replacer the value after toJSON; the holder
    // still has the original, so the serialisation method wins over toJSON.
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
      let bytes = null;
      if (isUint8Array(original)) bytes = original;
      if (isArrayBuffer(original)) bytes = new Uint8Array(original);
      if (bytes === null) return value;
      lists.push(bytes);
      return marker + (lists.length - 1);
    }
    const text = JSON.stringify(args, replacer);
    if (lists.length === 0) return text;
    const encoder = new TextEncoder();
    const pieces = text.split(new RegExp(`"${marker}(\\d+)"`));
    const encoded = pieces.map((piece, i) =>
      i % 2 === 0 ? encoder.encode(piece) : lists[Number(piece)],
    );
    let size = 0;
    encoded.forEach((piece, i) => {
      size += i % 2 === 0 ? piece.length : 2 + 4 * piece.length;
    });
    const out = new Uint8Array(size);
    let at = 0;
    encoded.forEach((piece, i) => {
      if (i % 2 === 1) {
        at = writeByteList(piece, out, at);
      } else {
        out.set(piece, at);
        at += piece.length;
      }
    });
    return out.subarray(0, at);
  }

  function rawBytesOf(args) {
    if (isArrayBuffer(args)) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    }
    if (Array.isArray(args)) return Uint8Array.from(args);
    return null;
  }

  // { bytes } for a raw byte body, else { json }: the JSON text as a string,
  // or as its UTF-8 bytes when it holds byte lists.
  function serialize(args) {
    const bytes = rawBytesOf(args);
    if (bytes) return { bytes };
    return { json: jsonOf(args) };
  }

  function jsonText(json) {
    if (json === undefined) return "null";
    return typeof json === "string" ? json : new TextDecoder().decode(json);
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

  // A body larger than this goes in pieces of this size, one request each:
  // a request of tens of MiB holds the window while the engine copies it,
  // and every call sent after it waits behind it.
  const PIECE_SIZE = 4 * 1024 * 1024;

  // The body in pieces, each text or bytes of its own: a pair of surrogates
  // is never split between two pieces of text.
  function piecesOf(body) {
    const pieces = [];
    let at = 0;
    while (at < body.length) {
      let end = Math.min(at + PIECE_SIZE, body.length);
      if (typeof body === "string" && end < body.length) {
        const unit = body.charCodeAt(end - 1);
        if (unit >= 0xd800 && unit <= 0xdbff) end--;
      }
      pieces.push(
        typeof body === "string" ? body.slice(at, end) : body.subarray(at, end),
      );
      at = end;
    }
    return pieces;
  }

  // Sends a call's body piece by piece, each after the last was taken; the
  // answer is the last piece's, or that of the first piece refused. A piece
  // that cannot be sent after the first fails the call, which cannot then
  // go another way; the program is told, so that the call does not hold the
  // calls after it until its wait for the next piece runs out.
  async function sendPieces(url, body, headers) {
    const pieces = piecesOf(body);
    const call = `${randomId()}-${randomId()}`;
    for (let index = 0; index < pieces.length; index++) {
      const pieceHeaders = new Headers(headers);
      pieceHeaders.set(
        PROTOCOL.body_piece_header,
        `${call} ${index} ${pieces.length} ${body.length}`,
      );
      try {
        const response = await window.fetch(url, {
          method: "POST",
          body: pieces[index],
          headers: pieceHeaders,
        });
        const last = index === pieces.length - 1;
        if (last || response.headers.get(PROTOCOL.ok_header) !== "true") {
          return { response };
        }
        await response.arrayBuffer();
      } catch (reason) {
        await giveUpPieces(url, headers, call);
        if (index === 0) throw reason;
        return { failure: String(reason) };
      }
    }
  }

  function giveUpPieces(url, headers, call) {
    const givenUp = new Headers(headers);
    givenUp.set(PROTOCOL.pieces_given_up_header, call);
    return Promise.resolve()
      .then(() => window.fetch(url, { method: "POST", headers: givenUp }))
      .then((response) => response.arrayBuffer())
      .catch(() => {});
  }

  function sendByProtocol(call) {
    let headers;
    try {
      headers = callHeaders(call);
    } catch (reason) {
      settle(call.error, String(reason));
      return;
    }
    const url =
      location.origin + PROTOCOL.call_path + encodeURIComponent(call.cmd);
    const body = call.body.bytes || call.body.json;
    const pieced = goesInPieces(call);
    let request;
    try {
      request = pieced
        ? sendPieces(url, body, headers)
        : window
            .fetch(url, { method: "POST", body, headers })
            .then((response) => ({ response }));
    } catch (reason) {
      request = Promise.reject(reason);
    }
    const handled = request.then(
      ({ response, failure }) => {
        if (!response) {
          settle(call.error, failure);
          return;
        }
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
    if (pieced) {
      piecedSending++;
      // Once answered, or sent again the other way ahead of the calls of its
      // lane that waited behind it.
      const ended = () => {
        piecedSending--;
        sendHeld();
      };
      handled.then(ended, ended);
    }
  }

  // Only reached once the message handler is known to exist.
  function sendByMessage(call) {
    const payload = call.body.bytes
      ? Array.from(call.body.bytes)
      : JSON.parse(jsonText(call.body.json));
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

  function byProtocol() {
    return !protocolBlocked && typeof window.fetch === "function";
  }

  function dispatch(call) {
    if (byProtocol()) {
      sendByProtocol(call);
    } else {
      sendByMessage(call);
    }
  }

  // --- calls in pieces -------------------------------------------------------

  // The program reads the bodies of at most this many calls in pieces at
  // once. A call beyond them waits here until one of them ends, and so does
  // every later call of its lane (the calls of one service, or one of the
  // program's own commands), which the program must take after it: a store
  // set and then saved saves the new value.
  const MOST_PIECED = PROTOCOL.most_pieced_calls;
  let piecedSending = 0;
  const held = [];

  function goesInPieces(call) {
    const body = call.body.bytes || call.body.json;
    return body !== undefined && body.length > PIECE_SIZE;
  }

  function laneOf(cmd) {
    const command = String(cmd);
    return command.startsWith("plugin:") ? command.split("|")[0] : command;
  }

  function mustWait(call, before) {
    const lane = laneOf(call.cmd);
    return (
      before.some((earlier) => laneOf(earlier.cmd) === lane) ||
      (byProtocol() && goesInPieces(call) && piecedSending >= MOST_PIECED)
    );
  }

  function send(call) {
    if (mustWait(call, held)) {
      held.push(call);
    } else {
      dispatch(call);
    }
  }

  function sendHeld() {
    const still = [];
    for (const call of held.splice(0)) {
      if (mustWait(call, still)) {
        still.push(call);
      } else {
        dispatch(call);
      }
    }
    held.push(...still);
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
