// A stand-in for the native end of the bridge, for page tests (Vitest with
// jsdom, or a browser page). It installs window.webkit.messageHandlers.brv,
// answers calls through window.__brv.resolve exactly as the shell does,
// keeps the event listener registry of "plugin:event|listen" and
// "plugin:event|unlisten", and fires events through window.__brv.callback.
//
// A handler returns the reply (or a promise of it); throwing or rejecting
// makes the call fail with that text. A command without a handler fails with
// "Command <name> not found", like an unknown command of the shell.

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface FakeBridge {
  /** Every call received, in order (listener commands included). */
  readonly calls: FakeCall[];
  /** Calls of one command, in order. */
  callsOf(cmd: string): FakeCall[];
  /** Sets or replaces the handler of a command. */
  on(cmd: string, handler: FakeHandler): void;
  /**
   * The fake's own handler of a listener command ("plugin:event|listen",
   * "plugin:event|unlisten"), for a replacement that delays or wraps it.
   */
  builtin(cmd: string): FakeHandler | undefined;
  /** Delivers an event to every listener registered for it; returns how many. */
  emit(event: string, payload?: unknown): number;
  /** Number of listeners currently registered for an event. */
  activeListeners(event: string): number;
  /** Number of posted messages that were not a well-formed call. */
  readonly malformed: number;
  /** Settles once every call received so far has been answered. */
  flush(): Promise<void>;
  /** Removes the fake from the window. */
  uninstall(): void;
}

interface Listener {
  eventId: number;
  handler: number;
}

interface NativeEntry {
  resolve(id: number, ok: boolean, json: string): void;
  callback(id: number, json: string): void;
}

type WebkitHost = { webkit?: { messageHandlers?: Record<string, unknown> } };

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

function toJson(value: unknown): string {
  const text = JSON.stringify(value);
  return text === undefined ? 'null' : text;
}

export function installFakeBridge(
  handlers: Record<string, FakeHandler> = {},
  target: Window & typeof globalThis = window,
): FakeBridge {
  const table = new Map<string, FakeHandler>(Object.entries(handlers));
  const calls: FakeCall[] = [];
  const listeners = new Map<string, Listener[]>();
  const inFlight = new Set<Promise<void>>();
  let nextEventId = 1;
  let malformed = 0;

  const entry = (): NativeEntry => {
    const e = (target as unknown as { __brv?: NativeEntry }).__brv;
    if (!e) throw new Error('the page bridge is not loaded');
    return e;
  };

  const builtins: Record<string, FakeHandler> = {
    'plugin:event|listen': (args) => {
      const event = String(args.event);
      const list = listeners.get(event) ?? [];
      const eventId = nextEventId++;
      list.push({ eventId, handler: Number(args.handler) });
      listeners.set(event, list);
      return eventId;
    },
    'plugin:event|unlisten': (args) => {
      const event = String(args.event);
      const list = listeners.get(event) ?? [];
      listeners.set(
        event,
        list.filter((l) => l.eventId !== Number(args.eventId)),
      );
      return null;
    },
  };

  const answer = async (call: FakeCall): Promise<void> => {
    const handler = table.get(call.cmd) ?? builtins[call.cmd];
    let ok = true;
    let value: unknown;
    try {
      // Always answer in a later turn, as the native side does.
      await Promise.resolve();
      if (!handler) throw `Command ${call.cmd} not found`;
      value = await handler(call.args);
    } catch (err) {
      ok = false;
      value = errorText(err);
    }
    entry().resolve(call.id, ok, toJson(value ?? null));
  };

  const handlerObject = {
    postMessage(message: unknown) {
      let call: FakeCall;
      try {
        const parsed = JSON.parse(String(message)) as Partial<FakeCall>;
        if (
          typeof parsed.id !== 'number' ||
          typeof parsed.cmd !== 'string' ||
          typeof parsed.args !== 'object' ||
          parsed.args === null ||
          Array.isArray(parsed.args)
        ) {
          throw new Error('bad message');
        }
        call = { id: parsed.id, cmd: parsed.cmd, args: parsed.args as Record<string, unknown> };
      } catch {
        malformed += 1;
        return;
      }
      calls.push(call);
      const p = answer(call).finally(() => inFlight.delete(p));
      inFlight.add(p);
    },
  };

  const host = target as unknown as WebkitHost;
  const previous = host.webkit;
  host.webkit = { ...(previous ?? {}), messageHandlers: { ...(previous?.messageHandlers ?? {}), brv: handlerObject } };

  return {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    on: (cmd, handler) => {
      table.set(cmd, handler);
    },
    builtin: (cmd) => builtins[cmd],
    emit: (event, payload = null) => {
      const list = [...(listeners.get(event) ?? [])];
      for (const l of list) {
        entry().callback(l.handler, toJson({ event, id: l.eventId, payload }));
      }
      return list.length;
    },
    activeListeners: (event) => (listeners.get(event) ?? []).length,
    get malformed() {
      return malformed;
    },
    flush: async () => {
      while (inFlight.size > 0) {
        await Promise.all([...inFlight]);
      }
      // Let the page's promise reactions run (no timers: works under fake timers too).
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
    },
    uninstall: () => {
      host.webkit = previous;
    },
  };
}
