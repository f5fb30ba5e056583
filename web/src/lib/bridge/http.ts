import { invoke } from "./invoke";
import { IpcChannel } from "./ipc-channel";
import { unawaited } from "@/lib/unawaited";

// What the http service needs beyond a standard request; it never reaches the
// server as part of the request itself.
export interface HttpServiceOptions {
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

export type HttpFetchOptions = RequestInit & HttpServiceOptions;

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const CANCELLED = "Request cancelled";

// Statuses whose response can carry no body, so the Response constructor
// refuses one.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelled(): Error {
  return new Error(CANCELLED);
}

// Settles with the promise, or fails as soon as the signal fires, whichever
// comes first: a cancelled request must not wait on the service's answer.
function untilAborted<T>(
  promise: Promise<T>,
  signal: AbortSignal | null | undefined,
): Promise<T> {
  if (!signal) return promise;
  return new Promise<T>((resolve, reject) => {
    if (signal.aborted) reject(cancelled());
    const abort = () => reject(cancelled());
    signal.addEventListener("abort", abort, { once: true });
    promise.then(resolve, reject).finally(() => {
      signal.removeEventListener("abort", abort);
    });
  });
}

function bytesOf(
  payload: ArrayBuffer | ArrayBufferView | number[],
): Uint8Array {
  if (Array.isArray(payload)) return Uint8Array.from(payload);
  if (ArrayBuffer.isView(payload)) {
    return new Uint8Array(
      payload.buffer,
      payload.byteOffset,
      payload.byteLength,
    );
  }
  return new Uint8Array(payload);
}

// Headers the caller gave come first; the built request adds only those the
// caller left out (for a text body, its content type).
function headerPairs(given: HeadersInit | undefined, built: Headers) {
  const callerHeaders = new Headers(given);
  const pairs: [string, string][] = [...callerHeaders];
  for (const [name, value] of built) {
    if (!callerHeaders.has(name)) pairs.push([name, value]);
  }
  return pairs;
}

// Each message is a chunk followed by one flag byte: 0 for more to come, 1 for
// the end (then the message is that single byte).
function bodyStream(
  rid: number,
  signal: AbortSignal | null | undefined,
): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    start(controller) {
      let settled = false;
      const fail = (reason: unknown) => {
        if (settled) return;
        settled = true;
        controller.error(reason);
      };
      signal?.addEventListener("abort", () => fail(cancelled()), {
        once: true,
      });
      const channel = new IpcChannel<ArrayBuffer | ArrayBufferView | number[]>(
        (payload) => {
          if (settled) return;
          const bytes = bytesOf(payload);
          if (bytes.at(-1) === 1) {
            settled = true;
            controller.close();
            return;
          }
          // The bytes are the channel's own: a view of them saves a copy.
          if (bytes.length > 1) controller.enqueue(bytes.subarray(0, -1));
        },
      );
      invoke("plugin:http|fetch_read_body", {
        rid,
        streamChannel: channel,
      }).catch(fail);
    },
  });
}

export async function httpFetch(
  url: string | URL,
  options: HttpFetchOptions = {},
): Promise<Response> {
  const signal = options.signal;
  if (signal?.aborted) throw cancelled();

  const { maxRedirections, connectTimeout, proxy, danger, ...requestInit } =
    options;
  const request = new Request(url, requestInit);
  const body = new Uint8Array(await request.arrayBuffer());

  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: {
      method: request.method,
      url: request.url,
      headers: headerPairs(requestInit.headers, request.headers),
      data: body.length > 0 ? Array.from(body) : null,
      maxRedirections,
      connectTimeout,
      proxy,
      danger,
    },
  });
  const cancel = () => unawaited(invoke("plugin:http|fetch_cancel", { rid }));
  if (signal?.aborted) {
    cancel();
    throw cancelled();
  }
  signal?.addEventListener("abort", cancel, { once: true });

  const head = await untilAborted(
    invoke<ResponseHead>("plugin:http|fetch_send", { rid }),
    signal,
  );
  const hasBody = !NULL_BODY_STATUSES.has(head.status);
  const response = new Response(hasBody ? bodyStream(head.rid, signal) : null, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url });
  if (hasBody) readWholeInOneCopy(response);
  return response;
}

// A body whose length its head announces gets its buffer at once, up to this
// size: an answer that says more than it sends must not cost that much.
const LARGEST_BUFFER_AHEAD = 256 * 1024 * 1024;

// The engine reads a stream made by a script chunk by chunk into buffers of
// its own and copies those again into the answer once the stream has ended:
// for a large body that costs more than the body's way into the page. Read
// whole here instead, each chunk is copied once, into a buffer of the
// announced length, while the rest is still on its way. Reading through the
// body's own reader leaves the response used, and a second read fails, as
// with the standard reading.
function readWholeInOneCopy(response: Response) {
  const body = response.body as ReadableStream<Uint8Array>;
  const announced = Number(response.headers.get("content-length") ?? "");
  const bytes = async () => {
    const reader = body.getReader();
    let whole = new Uint8Array(
      Number.isSafeInteger(announced) && announced > 0
        ? Math.min(announced, LARGEST_BUFFER_AHEAD)
        : 0,
    );
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (length + value.length > whole.length) {
        const larger = new Uint8Array(
          Math.max(length + value.length, whole.length * 2),
        );
        larger.set(whole.subarray(0, length));
        whole = larger;
      }
      whole.set(value, length);
      length += value.length;
    }
    return length === whole.length ? whole : whole.slice(0, length);
  };
  const text = async () => new TextDecoder().decode(await bytes());
  Object.defineProperties(response, {
    arrayBuffer: { value: async () => (await bytes()).buffer },
    text: { value: text },
    json: { value: async () => JSON.parse(await text()) },
  });
}
