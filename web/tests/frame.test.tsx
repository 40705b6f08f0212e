import { act, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppFrame } from '../src/frame/AppFrame';
import type { ScreenSet } from '../src/frame/screens';
import { shellModules, type ShellModules } from '../src/shell';
import { useI18n } from '../src/i18n';
import { deferred, installFakeBridge, type FakeBridge } from '../src/testing/fakeBridge';
import type { AuthState } from '../src/types';
import { renderFrame, settings, settle, SIGNED_IN, SIGNED_OUT, withI18n } from './helpers';

const EVENTS = [
  'auth:changed',
  'request:new',
  'notify:open_request',
  'tray:open_settings',
  'tray:logout',
  'tray:toggle_online',
  'offer:accepted',
  'app:error',
];

// Screens that show their properties and offer their callbacks as buttons.
const stubs: Partial<ScreenSet> = {
  list: ({ refreshToken, auth, onOpen, onSettings, onHistory, onRouteSlots, onLogout, onToast }) => (
    <div data-testid="screen">
      <span>{`list ${refreshToken} ${auth.display_name}`}</span>
      <button onClick={() => onOpen(31)}>open</button>
      <button onClick={onSettings}>settings</button>
      <button onClick={onHistory}>history</button>
      <button onClick={onRouteSlots}>slots</button>
      <button onClick={onLogout}>logout</button>
      <button onClick={() => onToast('from list')}>toast</button>
    </div>
  ),
  history: ({ refreshToken, onOpen, onBack }) => (
    <div data-testid="screen">
      <span>{`history ${refreshToken}`}</span>
      <button onClick={() => onOpen(8)}>open</button>
      <button onClick={onBack}>back</button>
    </div>
  ),
  route_slots: ({ refreshToken, onBack, onCreate, onToast }) => (
    <div data-testid="screen">
      <span>{`route_slots ${refreshToken}`}</span>
      <button onClick={onBack}>back</button>
      <button onClick={onCreate}>create</button>
      <button onClick={() => onToast('slot cancelled')}>toast</button>
    </div>
  ),
  create_route_slot: ({ onBack, onCreated }) => (
    <div data-testid="screen">
      <span>create_route_slot</span>
      <button onClick={onBack}>back</button>
      <button onClick={onCreated}>created</button>
    </div>
  ),
  detail: ({ id, readOnly, onBack, onSubmitted }) => (
    <div data-testid="screen">
      <span>{`detail ${id} ${readOnly}`}</span>
      <button onClick={onBack}>back</button>
      <button onClick={onSubmitted}>submitted</button>
    </div>
  ),
  settings: ({ auth, onBack, onSaved }) => (
    <div data-testid="screen">
      <span>{`settings ${auth.logged_in}`}</span>
      <button onClick={onBack}>back</button>
      <button onClick={onSaved}>saved</button>
    </div>
  ),
};

const shown = () => screen.queryByTestId('screen')?.firstChild?.textContent?.trim() ?? (screen.queryByRole('heading')?.textContent ?? '');
const toastText = () => screen.queryByRole('status')?.textContent ?? null;
const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

async function emit(fake: FakeBridge, event: string, payload: unknown = null) {
  await act(async () => {
    fake.emit(event, payload);
  });
  await settle(fake);
}

let fake: FakeBridge;
afterEach(() => {
  fake?.uninstall();
  vi.useRealTimers();
});

describe('start', () => {
  it('shows the starting text until auth_state answers, then the sign-in screen', async () => {
    const auth = deferred<AuthState>();
    ({ fake } = renderFrame({ auth_state: () => auth.promise }, { screens: stubs }));
    await settle(fake);
    expect(document.body.textContent).toBe('Uruchamianie…');
    auth.resolve(SIGNED_OUT);
    await settle(fake);
    expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
  });

  it('starts the notification check, then auth_state, then the listeners, in that order', async () => {
    const order: string[] = [];
    fake = installFakeBridge({
      auth_state: () => SIGNED_OUT,
      settings_get: () => settings('pl'),
      'plugin:notification|is_permission_granted': () => false,
      'plugin:notification|request_permission': () => 'denied',
    });
    const shell: ShellModules = {
      notification: () => {
        order.push(`notification module (${fake.calls.length} calls before)`);
        return shellModules.notification();
      },
      autostart: () => Promise.reject(new Error('not used')),
    };
    vi.stubGlobal('Notification', { permission: 'default' });
    try {
      render(withI18n(<AppFrame shell={shell} />));
      await settle(fake);
      const cmds = fake.calls.map((c) => c.cmd).filter((c) => c !== 'settings_get');
      expect(order).toEqual(['notification module (0 calls before)']);
      expect(cmds[0]).toBe('auth_state');
      expect(cmds[1]).toBe('plugin:event|listen');
      // the module arrives later: then it asks, and on "no" requests once
      // (the first import compiles the module: seconds on a busy machine)
      await vi.waitFor(() =>
        expect(fake.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:notification|'))).toEqual([
          'plugin:notification|is_permission_granted',
          'plugin:notification|request_permission',
        ]),
        { timeout: 50_000 },
      );
      // a refused permission changes nothing on screen
      expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('treats a failing auth_state as signed out', async () => {
    ({ fake } = renderFrame(
      {
        auth_state: () => {
          throw 'boom';
        },
      },
      { screens: stubs },
    ));
    await settle(fake);
    expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
  });

  it('signed in at start shows the list and registers every listener once, in order', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
    expect(shown()).toBe('list 0 Jan Kowalski');
    expect(fake.callsOf('plugin:event|listen').map((c) => c.args.event)).toEqual(EVENTS);
    for (const e of EVENTS) expect(fake.activeListeners(e)).toBe(1);
  });

  it('a password sign-in asks auth_state again and shows the list', async () => {
    let signedIn = false;
    ({ fake } = renderFrame(
      {
        auth_state: () => (signedIn ? SIGNED_IN : SIGNED_OUT),
        auth_login_password: () => {
          signedIn = true;
          return SIGNED_IN;
        },
      },
      { screens: stubs },
    ));
    await settle(fake);
    fireEvent.input(screen.getByPlaceholderText('Email'), { target: { value: 'a@b.pl' } });
    fireEvent.input(screen.getByPlaceholderText('Hasło'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Zaloguj' }));
    await settle(fake);
    expect(fake.callsOf('auth_state')).toHaveLength(2);
    expect(shown()).toBe('list 0 Jan Kowalski');
  });
});

describe('routing', () => {
  it('auth:changed forces the list or the sign-in screen, whatever is open', async () => {
    ({ fake } = renderFrame({}, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'tray:open_settings');
    expect(shown()).toBe('settings false');
    await emit(fake, 'auth:changed', SIGNED_IN);
    expect(shown()).toBe('list 0 Jan Kowalski');
    click('open');
    expect(shown()).toBe('detail 31 false');
    await emit(fake, 'auth:changed', SIGNED_IN);
    expect(shown()).toBe('list 0 Jan Kowalski');
    await emit(fake, 'auth:changed', SIGNED_OUT);
    expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
    await emit(fake, 'auth:changed', SIGNED_IN);
    await emit(fake, 'auth:changed', null);
    expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
  });

  it('refreshAuth keeps any screen but the sign-in screen', async () => {
    const auth = deferred<AuthState>();
    ({ fake } = renderFrame({ auth_state: () => auth.promise }, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'tray:open_settings');
    auth.resolve(SIGNED_IN);
    await settle(fake);
    expect(shown()).toBe('settings true');
  });

  it('notify:open_request opens the request over the sign-in screen', async () => {
    ({ fake } = renderFrame({}, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'notify:open_request', { id: 812 });
    expect(shown()).toBe('detail 812 false');
    click('back');
    // the list is for signed-in providers only: nothing but the frame
    expect(shown()).toBe('');
  });

  it('settings opened while signed out return to the sign-in screen, signed in to the list', async () => {
    ({ fake } = renderFrame({}, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'tray:open_settings');
    click('back');
    expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
    await emit(fake, 'auth:changed', SIGNED_IN);
    click('settings');
    expect(shown()).toBe('settings true');
    click('back');
    expect(shown()).toBe('list 0 Jan Kowalski');
  });

  it('detail opened from my jobs is read-only and returns there', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
    click('history');
    expect(shown()).toBe('history 0');
    click('open');
    expect(shown()).toBe('detail 8 true');
    click('back');
    expect(shown()).toBe('history 0');
    click('back');
    expect(shown()).toBe('list 0 Jan Kowalski');
  });

  it('route slots: publishing raises the counter and returns to the slots; back leads to the list', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
    click('slots');
    expect(shown()).toBe('route_slots 0');
    click('create');
    expect(shown()).toBe('create_route_slot');
    click('back');
    expect(shown()).toBe('route_slots 0');
    click('create');
    click('created');
    expect(shown()).toBe('route_slots 1');
    click('toast');
    expect(toastText()).toBe('slot cancelled');
    // a new request reloads the slots shown
    await emit(fake, 'request:new', { id: 4 });
    expect(shown()).toBe('route_slots 2');
    click('back');
    expect(shown()).toBe('list 2 Jan Kowalski');
  });

  it('a sent quote shows the toast, raises the counter and returns to the list', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
    click('open');
    click('submitted');
    expect(shown()).toBe('list 1 Jan Kowalski');
    expect(toastText()).toBe('Wycena wysłana');
  });

  it('log-out from the list or the tray asks auth_state again only when it completed', async () => {
    let signedIn = true;
    let logoutFails = true;
    ({ fake } = renderFrame(
      {
        auth_state: () => (signedIn ? SIGNED_IN : SIGNED_OUT),
        auth_logout: () => {
          if (logoutFails) throw 'nope';
          signedIn = false;
          return null;
        },
      },
      { screens: stubs },
    ));
    await settle(fake);
    click('logout');
    await settle(fake);
    await emit(fake, 'tray:logout');
    expect(fake.callsOf('auth_logout')).toHaveLength(2);
    expect(fake.callsOf('auth_state')).toHaveLength(1);
    expect(shown()).toBe('list 0 Jan Kowalski');
    expect(toastText()).toBeNull();

    logoutFails = false;
    await emit(fake, 'tray:logout');
    expect(fake.callsOf('auth_state')).toHaveLength(2);
    expect(screen.getByRole('heading').textContent).toBe('Panel wycen');
  });
});

describe('events', () => {
  it.each([
    [{ order_id: 42, offer_id: 5 }, 'Wycena zaakceptowana — zlecenie #42'],
    [{ order_id: 0, offer_id: null }, 'Wycena zaakceptowana przez klienta'],
    [{}, 'Wycena zaakceptowana przez klienta'],
    [null, 'Wycena zaakceptowana przez klienta'],
  ])('offer:accepted %j raises the counter and shows "%s"', async (payload, text) => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'offer:accepted', payload);
    expect(shown()).toBe('list 1 Jan Kowalski');
    expect(toastText()).toBe(text);
  });

  it('offer:accepted reads in English once the page is in English', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN, settings_get: () => settings('en') }, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'offer:accepted', { order_id: 0, offer_id: null });
    expect(toastText()).toBe('Quote accepted by the customer');
  });

  it('app:error shows its text unchanged, and nothing when empty', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'app:error', '');
    expect(toastText()).toBeNull();
    await emit(fake, 'app:error', 'Błąd sieci: timeout\ndruga linia');
    expect(toastText()).toBe('Błąd sieci: timeout\ndruga linia');
    expect(shown()).toBe('list 0 Jan Kowalski');
  });

  it('two quick tray toggles both take effect, one after the other', async () => {
    let online = false;
    const sets: boolean[] = [];
    ({ fake } = renderFrame(
      {
        auth_state: () => SIGNED_IN,
        online_get: () => online,
        online_set: async (args) => {
          // the marketplace answers a little later
          await Promise.resolve();
          await Promise.resolve();
          online = args.online as boolean;
          sets.push(online);
          return online;
        },
      },
      { screens: stubs },
    ));
    await settle(fake);
    await act(async () => {
      fake.emit('tray:toggle_online');
      fake.emit('tray:toggle_online');
    });
    await settle(fake, 6);
    expect(sets).toEqual([true, false]);
    expect(fake.calls.filter((c) => c.cmd.startsWith('online_')).map((c) => c.cmd)).toEqual([
      'online_get', 'online_set', 'online_get', 'online_set',
    ]);
    expect(shown()).toBe('list 2 Jan Kowalski');
  });

  it('a failed tray toggle shows nothing and does not raise the counter; the next one still runs', async () => {
    let fail = true;
    ({ fake } = renderFrame(
      {
        auth_state: () => SIGNED_IN,
        online_get: () => true,
        online_set: () => {
          if (fail) throw 'Błąd serwera';
          return false;
        },
      },
      { screens: stubs },
    ));
    await settle(fake);
    await emit(fake, 'tray:toggle_online');
    expect(shown()).toBe('list 0 Jan Kowalski');
    expect(toastText()).toBeNull();
    fail = false;
    await emit(fake, 'tray:toggle_online');
    expect(shown()).toBe('list 1 Jan Kowalski');
  });

  it('after a language change right after start, one request:new raises the counter by exactly one', async () => {
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN, settings_get: () => settings('en') }, { screens: stubs }));
    await settle(fake, 5);
    for (const e of EVENTS) expect(fake.activeListeners(e)).toBe(1);
    // the first set was registered and removed again
    expect(fake.callsOf('plugin:event|listen').length).toBeGreaterThan(EVENTS.length);
    await emit(fake, 'request:new', { id: 3 });
    expect(shown()).toBe('list 1 Jan Kowalski');
    expect(toastText()).toBe('New request nearby');
  });

  it('a registration that completes after its set was removed is undone at once', async () => {
    const gate = deferred<void>();
    let listens = 0;
    const LangList: ScreenSet['list'] = ({ refreshToken }) => {
      const { setLocale } = useI18n();
      return (
        <div data-testid="screen">
          <span>{`list ${refreshToken}`}</span>
          <button onClick={() => void setLocale('en')}>lang</button>
        </div>
      );
    };
    ({ fake } = renderFrame(
      {
        auth_state: () => SIGNED_IN,
        settings_set: (args) => args.settings,
        'plugin:event|listen': async (args) => {
          // hold the very first registration until the language has changed
          if (listens++ === 0) await gate.promise;
          return fake.builtin('plugin:event|listen')!(args);
        },
      },
      { screens: { ...stubs, list: LangList } },
    ));
    await settle(fake);
    expect(fake.activeListeners('auth:changed')).toBe(0);
    click('lang');
    await settle(fake);
    for (const e of EVENTS) expect(fake.activeListeners(e)).toBe(1);
    gate.resolve();
    await settle(fake);
    for (const e of EVENTS) expect(fake.activeListeners(e)).toBe(1);
    expect(fake.callsOf('plugin:event|unlisten').map((c) => c.args.event)).toEqual(['auth:changed']);
    await emit(fake, 'request:new', { id: 1 });
    expect(shown()).toBe('list 1');
    expect(toastText()).toBe('New request nearby');
  });
});

describe('toast timing', () => {
  async function startWithFakeTimers() {
    vi.useFakeTimers();
    ({ fake } = renderFrame({ auth_state: () => SIGNED_IN }, { screens: stubs }));
    await settle(fake);
  }
  const advance = async (ms: number) => {
    await act(async () => {
      vi.advanceTimersByTime(ms);
    });
  };

  it('shows a text for 4 s', async () => {
    await startWithFakeTimers();
    await emit(fake, 'app:error', 'A');
    await advance(3999);
    expect(toastText()).toBe('A');
    await advance(1);
    expect(toastText()).toBeNull();
  });

  it('a different text 3 s later stays a full 4 s', async () => {
    await startWithFakeTimers();
    await emit(fake, 'app:error', 'A');
    await advance(3000);
    await emit(fake, 'app:error', 'B');
    await advance(3999);
    expect(toastText()).toBe('B');
    await advance(1);
    expect(toastText()).toBeNull();
  });

  it('the same text again 3 s later does not restart the timer', async () => {
    await startWithFakeTimers();
    await emit(fake, 'app:error', 'A');
    await advance(3000);
    await emit(fake, 'app:error', 'A');
    await advance(1000);
    expect(toastText()).toBeNull();
  });

  it('a screen toast uses the same line', async () => {
    await startWithFakeTimers();
    click('toast');
    expect(toastText()).toBe('from list');
    await advance(4000);
    expect(toastText()).toBeNull();
  });

  it('a toast set while starting shows once the screens do, within its 4 s', async () => {
    vi.useFakeTimers();
    const auth = deferred<AuthState>();
    ({ fake } = renderFrame({ auth_state: () => auth.promise }, { screens: stubs }));
    await settle(fake);
    await emit(fake, 'app:error', 'Sesja wygasła');
    expect(document.body.textContent).toBe('Uruchamianie…');
    await advance(2000);
    auth.resolve(SIGNED_OUT);
    await settle(fake);
    expect(toastText()).toBe('Sesja wygasła');
    await advance(2000);
    expect(toastText()).toBeNull();
  });
});
