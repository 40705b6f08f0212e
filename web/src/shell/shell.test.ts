import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../bridge';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { checkNotificationPermission, shellModules } from './index';

type Permission = 'granted' | 'denied' | 'default' | undefined;

function setWebViewPermission(p: Permission) {
  if (p === undefined) {
    vi.stubGlobal('Notification', undefined);
  } else {
    vi.stubGlobal('Notification', { permission: p });
  }
}

describe('notification permission check at start', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => {
    fake.uninstall();
    vi.unstubAllGlobals();
  });

  const cases: Array<{ name: string; webView: Permission; shell?: boolean; calls: string[] }> = [
    { name: 'decided granted: no shell call', webView: 'granted', calls: [] },
    { name: 'decided denied: asks once', webView: 'denied', calls: ['plugin:notification|request_permission'] },
    {
      name: 'undecided, shell says yes',
      webView: 'default',
      shell: true,
      calls: ['plugin:notification|is_permission_granted'],
    },
    {
      name: 'undecided, shell says no: asks once',
      webView: 'default',
      shell: false,
      calls: ['plugin:notification|is_permission_granted', 'plugin:notification|request_permission'],
    },
    {
      name: 'no web view interface: the shell answers',
      webView: undefined,
      shell: false,
      calls: ['plugin:notification|is_permission_granted', 'plugin:notification|request_permission'],
    },
  ];

  it.each(cases)('$name', async ({ webView, shell, calls }) => {
    setWebViewPermission(webView);
    fake.on('plugin:notification|is_permission_granted', () => shell);
    fake.on('plugin:notification|request_permission', () => 'granted');
    await checkNotificationPermission();
    expect(fake.calls.map((c) => c.cmd)).toEqual(calls);
    for (const c of fake.calls) expect(c.args).toEqual({});
  });

  it('ignores every failure on the way', async () => {
    setWebViewPermission('default');
    fake.on('plugin:notification|is_permission_granted', () => {
      throw 'Command plugin:notification|is_permission_granted not allowed by ACL';
    });
    await expect(checkNotificationPermission()).resolves.toBeUndefined();
    await expect(
      checkNotificationPermission({ ...shellModules, notification: () => Promise.reject(new Error('load failed')) }),
    ).resolves.toBeUndefined();
  });
});

describe('start-at-login calls', () => {
  it('sends the three shell commands with empty arguments', async () => {
    const fake = installFakeBridge({
      'plugin:autostart|is_enabled': () => true,
      'plugin:autostart|enable': () => null,
      'plugin:autostart|disable': () => null,
    });
    const autostart = await shellModules.autostart();
    await expect(autostart.isEnabled()).resolves.toBe(true);
    await autostart.enable();
    await autostart.disable();
    expect(fake.calls).toEqual([
      { id: expect.any(Number), cmd: 'plugin:autostart|is_enabled', args: {} },
      { id: expect.any(Number), cmd: 'plugin:autostart|enable', args: {} },
      { id: expect.any(Number), cmd: 'plugin:autostart|disable', args: {} },
    ]);
    fake.uninstall();
  });
});

describe('fake native side under fake timers', () => {
  it('answers and flushes without running timers', async () => {
    vi.useFakeTimers();
    try {
      const fake = installFakeBridge({ online_get: () => true });
      const seen: unknown[] = [];
      void invoke('online_get').then((v) => seen.push(v));
      await fake.flush();
      expect(seen).toEqual([true]);
      fake.uninstall();
    } finally {
      vi.useRealTimers();
    }
  });
});
