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
          if (bytes.length > 1) controller.enqueue(bytes.slice(0, -1));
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
  const response = new Response(
    NULL_BODY_STATUSES.has(head.status) ? null : bodyStream(head.rid, signal),
    { status: head.status, statusText: head.statusText, headers: head.headers },
  );
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
