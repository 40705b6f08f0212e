import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BRIDGE_UNAVAILABLE,
  callbackCount,
  invoke,
  listen,
  pendingCallCount,
  transformCallback,
  unregisterCallback,
  type BridgeEvent,
} from './bridge';
import { deferred, installFakeBridge, type FakeBridge } from './testing/fakeBridge';

// A raw native end: records posted text and lets the test answer by hand.
function installRawChannel() {
  const posted: string[] = [];
  window.webkit = { messageHandlers: { brv: { postMessage: (m: string) => posted.push(m) } } };
  const last = () => JSON.parse(posted[posted.length - 1]) as { id: number; cmd: string; args: unknown };
  return { posted, last };
}

afterEach(() => {
  delete window.webkit;
});

describe('message sent to the native side', () => {
  it('is a JSON string {id, cmd, args} with an empty object when no args are given', () => {
    const raw = installRawChannel();
    void invoke('settings_get');
    void invoke('request_get', { id: 7 });
    expect(raw.posted).toHaveLength(2);
    for (const text of raw.posted) expect(typeof text).toBe('string');
    const [a, b] = raw.posted.map((t) => JSON.parse(t));
    expect(Object.keys(a)).toEqual(['id', 'cmd', 'args']);
    expect(a).toMatchObject({ cmd: 'settings_get', args: {} });
    expect(b).toMatchObject({ cmd: 'request_get', args: { id: 7 } });
    expect(Number.isInteger(a.id) && a.id > 0 && a.id <= 0x7fffffff).toBe(true);
    expect(b.id).not.toBe(a.id);
  });

  it('keeps the command name byte for byte', () => {
    const raw = installRawChannel();
    void invoke('auth_state ');
    void invoke('plugin:event|listen', { event: 'x' });
    expect(raw.posted.map((t) => JSON.parse(t).cmd)).toEqual(['auth_state ', 'plugin:event|listen']);
  });

  it('rejects with the fixed text when no native side is present', async () => {
    delete window.webkit;
    await expect(invoke('settings_get')).rejects.toBe(BRIDGE_UNAVAILABLE);
  });

  it('rejects and forgets the call when posting throws', async () => {
    window.webkit = {
      messageHandlers: {
        brv: {
          postMessage: () => {
            throw new Error('gone');
          },
        },
      },
    };
    const before = pendingCallCount();
    await expect(invoke('settings_get')).rejects.toBe(BRIDGE_UNAVAILABLE);
    expect(pendingCallCount()).toBe(before);
  });
});

describe('answers from the native side', () => {
  const cases: Array<{ name: string; ok: boolean; json: unknown; resolves?: unknown; rejects?: string }> = [
    { name: 'null reply', ok: true, json: 'null', resolves: null },
    { name: 'boolean reply', ok: true, json: 'false', resolves: false },
    { name: 'object reply', ok: true, json: '{"a":[1,2],"b":"ż\\u2028"}', resolves: { a: [1, 2], b: 'ż\u2028' } },
    { name: 'string reply', ok: true, json: '"ok"', resolves: 'ok' },
    { name: 'already decoded reply', ok: true, json: { k: 1 }, resolves: { k: 1 } },
    { name: 'error text', ok: false, json: '"Command foo not found"', rejects: 'Command foo not found' },
    { name: 'error that is not a string', ok: false, json: '{"code":1}', rejects: '{"code":1}' },
    { name: 'error that is not JSON', ok: false, json: 'boom', rejects: 'boom' },
    { name: 'reply that is not JSON', ok: true, json: '{', rejects: 'invalid reply: {' },
  ];

  it.each(cases)('$name', async ({ ok, json, resolves, rejects }) => {
    const raw = installRawChannel();
    const p = invoke('cmd');
    window.__brv!.resolve(raw.last().id, ok, json);
    if (rejects !== undefined) await expect(p).rejects.toBe(rejects);
    else await expect(p).resolves.toEqual(resolves);
  });

  it('matches answers to calls by id, in any order, and ignores unknown or repeated ids', async () => {
    const raw = installRawChannel();
    const first = invoke('a');
    const idA = raw.last().id;
    const second = invoke('b');
    const idB = raw.last().id;
    const before = pendingCallCount();

    window.__brv!.resolve(idB, true, '"B"');
    window.__brv!.resolve(idA + idB + 1000, true, '"stray"');
    window.__brv!.resolve(idA, false, '"A failed"');
    window.__brv!.resolve(idA, true, '"late duplicate"');

    await expect(second).resolves.toBe('B');
    await expect(first).rejects.toBe('A failed');
    expect(pendingCallCount()).toBe(before - 2);
  });

  it('exposes the entry points as a frozen, non-replaceable object', () => {
    const entry = window.__brv!;
    expect(Object.isFrozen(entry)).toBe(true);
    expect(() => {
      (window as unknown as { __brv: unknown }).__brv = { resolve() {}, callback() {} };
    }).toThrow();
    expect(window.__brv).toBe(entry);
  });
});

describe('callback registry', () => {
  it('gives distinct ids, runs the registered function with the decoded value, and drops it', () => {
    const seen: unknown[] = [];
    const a = transformCallback((v) => seen.push(['a', v]));
    const b = transformCallback((v) => seen.push(['b', v]));
    expect(a).not.toBe(b);
    window.__brv!.callback(b, '{"x":1}');
    window.__brv!.callback(a, '2');
    unregisterCallback(a);
    window.__brv!.callback(a, '3');
    expect(seen).toEqual([
      ['b', { x: 1 }],
      ['a', 2],
    ]);
    unregisterCallback(b);
  });

  it('drops a once-callback after its first call', () => {
    const before = callbackCount();
    const fn = vi.fn();
    const id = transformCallback(fn, true);
    expect(callbackCount()).toBe(before + 1);
    window.__brv!.callback(id, '1');
    window.__brv!.callback(id, '2');
    expect(fn).toHaveBeenCalledTimes(1);
    expect(callbackCount()).toBe(before);
  });

  it('keeps a throwing handler from escaping into the native side', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const id = transformCallback(() => {
      throw new Error('handler fault');
    });
    expect(() => window.__brv!.callback(id, 'null')).not.toThrow();
    expect(error).toHaveBeenCalled();
    unregisterCallback(id);
    error.mockRestore();
  });
});

describe('listen and unlisten through the fake native side', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => fake.uninstall());

  it('registers with the shell, delivers {event, id, payload}, and removes itself', async () => {
    const before = callbackCount();
    const got: BridgeEvent<{ id: number }>[] = [];
    const unlisten = await listen<{ id: number }>('request:new', (e) => got.push(e));

    const [call] = fake.callsOf('plugin:event|listen');
    expect(call.args).toEqual({ event: 'request:new', target: { kind: 'Any' }, handler: expect.any(Number) });
    expect(callbackCount()).toBe(before + 1);
    expect(fake.activeListeners('request:new')).toBe(1);

    expect(fake.emit('request:new', { id: 812 })).toBe(1);
    expect(fake.emit('auth:changed', { logged_in: false })).toBe(0);
    expect(got).toEqual([{ event: 'request:new', id: expect.any(Number), payload: { id: 812 } }]);
    const listenerId = got[0].id;

    await unlisten();
    expect(fake.callsOf('plugin:event|unlisten').map((c) => c.args)).toEqual([
      { event: 'request:new', eventId: listenerId },
    ]);
    expect(fake.activeListeners('request:new')).toBe(0);
    expect(callbackCount()).toBe(before);

    // A second removal is a no-op.
    await unlisten();
    expect(fake.callsOf('plugin:event|unlisten')).toHaveLength(1);
  });

  it('ignores an event already on its way once removal has started', async () => {
    const handler = vi.fn();
    const hold = deferred<null>();
    fake.on('plugin:event|unlisten', () => hold.promise);
    const unlisten = await listen('tray:logout', handler);
    const callbackId = fake.callsOf('plugin:event|listen')[0].args.handler as number;

    const removing = unlisten();
    // The shell has not yet removed the listener and still delivers.
    window.__brv!.callback(callbackId, '{"event":"tray:logout","id":1,"payload":null}');
    expect(handler).not.toHaveBeenCalled();
    hold.resolve(null);
    await removing;
  });

  it('keeps two listeners of one event apart', async () => {
    const a = vi.fn();
    const b = vi.fn();
    const offA = await listen('request:new', a);
    await listen('request:new', b);
    fake.emit('request:new', { id: 1 });
    await offA();
    fake.emit('request:new', { id: 2 });
    expect(a.mock.calls.map((c) => c[0].payload)).toEqual([{ id: 1 }]);
    expect(b.mock.calls.map((c) => c[0].payload)).toEqual([{ id: 1 }, { id: 2 }]);
  });

  it('rejects with the shell text and leaves no callback behind when the shell refuses', async () => {
    const before = callbackCount();
    fake.on('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });
    await expect(listen('request:new', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(callbackCount()).toBe(before);
  });

  it('passes command replies and failures through unchanged', async () => {
    fake.on('online_get', () => true);
    fake.on('request_get', (args) => Promise.reject(`Nie znaleziono ${String(args.id)}`));
    await expect(invoke('online_get')).resolves.toBe(true);
    await expect(invoke('request_get', { id: 9 })).rejects.toBe('Nie znaleziono 9');
    await expect(invoke('Auth_state')).rejects.toBe('Command Auth_state not found');
    expect(fake.calls.map((c) => c.cmd)).toEqual(['online_get', 'request_get', 'Auth_state']);
    expect(fake.malformed).toBe(0);
  });

  it('answers deferred calls in the order the test chooses', async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const queue = [first, second];
    fake.on('settings_set', () => queue.shift()!.promise);
    const order: string[] = [];
    const p1 = invoke<string>('settings_set', { settings: 1 }).then((v) => order.push(v));
    const p2 = invoke<string>('settings_set', { settings: 2 }).then((v) => order.push(v));
    second.resolve('second');
    await p2;
    first.resolve('first');
    await p1;
    await fake.flush();
    expect(order).toEqual(['second', 'first']);
  });
});
