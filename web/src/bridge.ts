/*
 * Page side of the bridge to the native shell (full description: docs/bridge.md).
 *
 * Page → native, one call:
 *   window.webkit.messageHandlers.brv.postMessage(
 *     JSON.stringify({ id, cmd, args }))
 *   id   positive integer ≤ 2^31 − 1, unique among this page load's calls
 *   cmd  command name, sent unchanged ("settings_get", "plugin:event|listen")
 *   args always a JSON object ({} when the call has none)
 *
 * Native → page, the answer to a call:
 *   window.__brv.resolve(id, ok, json)
 *   json is a string of JSON text: the reply when ok is true, the failure
 *   (a JSON string holding the user text) when ok is false.
 *
 * Native → page, a registered callback (events):
 *   window.__brv.callback(callbackId, json)
 *   for events json is {"event": name, "id": listenerId, "payload": value}.
 *
 * Answers and callbacks whose id is unknown (already answered, dropped, or
 * from before a reload) are ignored.
 */

export type InvokeArgs = Record<string, unknown>;

/** An event as delivered to a listener; the page reads only `payload`. */
export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

/** Text a call rejects with when the page runs without the native shell. */
export const BRIDGE_UNAVAILABLE = 'bridge unavailable';

const HANDLER_NAME = 'brv';
const MAX_ID = 0x7fffffff;

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __brv?: NativeEntry;
  }
}

/** The two functions the native side calls; see the header comment. */
export interface NativeEntry {
  resolve(id: number, ok: boolean, json: unknown): void;
  callback(id: number, json: unknown): void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: string): void;
}

const pending = new Map<number, Pending>();
const callbacks = new Map<number, (value: unknown) => void>();

// Ids start at a random point so that a late answer meant for an earlier
// load of the page is unlikely to meet a live call of this one.
function randomStart(): number {
  const c = globalThis.crypto;
  if (c && typeof c.getRandomValues === 'function') {
    const buf = new Uint32Array(1);
    c.getRandomValues(buf);
    return 1 + (buf[0] % 0x40000000);
  }
  return 1 + Math.floor(Math.random() * 0x40000000);
}

function makeIdSource(inUse: (id: number) => boolean): () => number {
  let next = randomStart();
  return () => {
    for (;;) {
      const id = next;
      next = next >= MAX_ID ? 1 : next + 1;
      if (!inUse(id)) return id;
    }
  };
}

const nextCallId = makeIdSource((id) => pending.has(id));
const nextCallbackId = makeIdSource((id) => callbacks.has(id));

// The native side hands JSON text; a value that is not a string is taken as
// already decoded.
function decode(json: unknown): { ok: true; value: unknown } | { ok: false } {
  if (typeof json !== 'string') return { ok: true, value: json === undefined ? null : json };
  try {
    return { ok: true, value: JSON.parse(json) };
  } catch {
    return { ok: false };
  }
}

function settle(id: number, ok: boolean, json: unknown): void {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  const decoded = decode(json);
  if (ok) {
    if (decoded.ok) call.resolve(decoded.value);
    else call.reject(`invalid reply: ${String(json)}`);
    return;
  }
  if (decoded.ok && typeof decoded.value === 'string') call.reject(decoded.value);
  else call.reject(typeof json === 'string' ? json : JSON.stringify(json));
}

function runCallback(id: number, json: unknown): void {
  const fn = callbacks.get(id);
  if (!fn) return;
  const decoded = decode(json);
  if (!decoded.ok) return;
  try {
    fn(decoded.value);
  } catch (err) {
    // A failing handler must not surface in the native side's script call.
    console.error(err);
  }
}

const nativeEntry: NativeEntry = Object.freeze({
  resolve(id: number, ok: boolean, json: unknown) {
    settle(id, ok === true, json);
  },
  callback(id: number, json: unknown) {
    runCallback(id, json);
  },
});

function installNativeEntry(): void {
  if (typeof window === 'undefined') return;
  if (window.__brv === nativeEntry) return;
  Object.defineProperty(window, '__brv', {
    value: nativeEntry,
    writable: false,
    configurable: false,
    enumerable: false,
  });
}

installNativeEntry();

function channel(): MessageHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.webkit?.messageHandlers?.[HANDLER_NAME];
}

/**
 * Calls a command of the native side. Resolves with the command's JSON reply,
 * rejects with the failure text.
 */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const handler = channel();
    if (!handler) {
      reject(BRIDGE_UNAVAILABLE);
      return;
    }
    const id = nextCallId();
    let message: string;
    try {
      message = JSON.stringify({ id, cmd, args: args ?? {} });
    } catch (err) {
      reject(String(err));
      return;
    }
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    try {
      handler.postMessage(message);
    } catch {
      pending.delete(id);
      reject(BRIDGE_UNAVAILABLE);
    }
  });
}

/**
 * Registers a function the native side may call by number; `once` drops it
 * after its first call.
 */
export function transformCallback<T = unknown>(fn: (value: T) => void, once = false): number {
  const id = nextCallbackId();
  callbacks.set(id, (value) => {
    if (once) callbacks.delete(id);
    fn(value as T);
  });
  return id;
}

/** Drops a registered callback; later calls of its id are ignored. */
export function unregisterCallback(id: number): void {
  callbacks.delete(id);
}

/**
 * Listens to an event of the core. Resolves, once the shell has registered the
 * listener, with a function that removes it again.
 */
export async function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const handlerId = transformCallback<BridgeEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: handlerId,
    });
  } catch (err) {
    unregisterCallback(handlerId);
    throw err;
  }
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    unregisterCallback(handlerId);
    await invoke<null>('plugin:event|unlisten', { event, eventId });
  };
}

/** Number of calls still waiting for their answer (for tests and diagnostics). */
export function pendingCallCount(): number {
  return pending.size;
}

/** Number of registered callbacks (for tests and diagnostics). */
export function callbackCount(): number {
  return callbacks.size;
}
