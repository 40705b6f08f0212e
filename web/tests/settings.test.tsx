import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SettingsProps } from '../src/frame/screens';
import { I18nProvider } from '../src/i18n';
import { MOBILE_APP_URL } from '../src/lib/mobileApp';
import { isBaseAddress, SettingsView } from '../src/screens/SettingsView';
import { shellModules } from '../src/shell';
import { deferred, installFakeBridge, type Deferred, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { AuthState, ProviderAddressDto, PublicSettings } from '../src/types';
import { settings, settle, SIGNED_IN, SIGNED_OUT } from './helpers';

function address(over: Partial<ProviderAddressDto> & { id: number }): ProviderAddressDto {
  return {
    label: 'Firma, Długa 1, Kraków',
    company_name: 'Firma',
    street_with_number: 'Długa 1',
    postal_code: '31-001',
    city: 'Kraków',
    is_invoice_address: false,
    is_branch_address: false,
    ...over,
  };
}

const ADDRESSES = [
  address({ id: 1, is_invoice_address: true }),
  address({ id: 2, label: 'Oddział Gdańsk', company_name: null, city: 'Gdańsk', street_with_number: '', is_branch_address: true }),
];

// The start-at-login module is loaded once up front, as the built page has it at hand.
beforeAll(async () => {
  await shellModules.autostart();
});

let fake: FakeBridge;
let stored: PublicSettings;
let events: string[];

beforeEach(() => {
  stored = { ...settings('en'), base_label: 'Warszawa', base_latitude: 52.2297, base_longitude: 21.0122, radius_km: 50 };
  events = [];
  fake = installFakeBridge({
    settings_get: () => ({ ...stored }),
    settings_set: (args) => {
      const next = args.settings as PublicSettings;
      stored = { ...next, radius_km: Math.min(200, Math.max(10, next.radius_km)) };
      return { ...stored };
    },
    'plugin:autostart|is_enabled': () => false,
    provider_addresses: () => ADDRESSES,
    provider_profile: () => {
      throw 'offline';
    },
    payment_preferences_get: () => ({
      accept_cash: true,
      accept_online: false,
      accept_klarna: false,
      stripe_onboarding_completed: false,
    }),
    list_driver_contacts: () => [],
    open_external: () => null,
  });
});
afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

async function mount(auth: AuthState = SIGNED_IN, handlers: Record<string, FakeHandler> = {}, props: Partial<SettingsProps> = {}) {
  for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
  const view = render(
    <I18nProvider>
      <SettingsView
        auth={auth}
        onBack={() => events.push('back')}
        onSaved={() => events.push('saved')}
        onToast={(text) => events.push(`toast ${text}`)}
        {...props}
      />
    </I18nProvider>,
  );
  await settle(fake, 6);
  return view;
}

const OPENING = ['settings_get', 'plugin:autostart|is_enabled', 'provider_addresses', 'provider_profile', 'payment_preferences_get'];
const errorLine = () => document.querySelector('[data-error]')?.textContent ?? null;
const searchField = () => screen.getByLabelText('Or search for a place') as HTMLInputElement;
const baseLine = () => document.querySelector('[data-base-line]')!.textContent;
const radius = () => document.querySelector('input[type="range"]') as HTMLInputElement;
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save' }));

describe('settings: opening', () => {
  it('reads settings, start at login, addresses, profile and payments one after another', async () => {
    await mount();
    const seen = fake.calls.map((c) => c.cmd).filter((c) => OPENING.includes(c));
    // The dictionary's own start-up read comes first.
    expect(seen).toEqual(['settings_get', ...OPENING]);
    expect(searchField().value).toBe('Warszawa');
    expect(document.querySelector('[role="listbox"]')).toBeNull();
    expect(baseLine()).toBe('Service base: Warszawa52.22970, 21.01220');
    expect(document.querySelector('[data-panel="services"]')!.textContent).toContain('—');
  });

  it('a failed first read shows the header, the back button and the text, and nothing else', async () => {
    fake.on('settings_get', () => {
      throw 'Nie można odczytać ustawień.';
    });
    await mount();
    expect(errorLine()).toBe('Nie można odczytać ustawień.');
    expect(screen.queryByText('Ładowanie ustawień…')).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Ustawienia');
    fireEvent.click(screen.getByRole('button', { name: '← Wróć' }));
    expect(events).toEqual(['back']);
    expect(fake.callsOf('provider_addresses')).toHaveLength(0);
  });

  it('shows the loading text, with the way back, until the first read answers', async () => {
    const held = deferred<PublicSettings>();
    await mount(SIGNED_IN, { settings_get: () => held.promise });
    expect(screen.getByText('Ładowanie ustawień…')).toBeTruthy();
    expect(screen.getByRole('button', { name: '← Wróć' })).toBeTruthy();
    held.resolve(stored);
    await settle(fake, 6);
    expect(screen.getByText('Settings')).toBeTruthy();
  });

  it('signed out from the tray: the card says Provider and —, and the company panels show', async () => {
    await mount(SIGNED_OUT as AuthState);
    const card = document.querySelector('[data-panel="user"]')!.textContent!;
    expect(card).toContain('Provider');
    expect(card).toContain('—');
    expect(card).not.toContain('ID:');
    expect(document.querySelector('[data-panel="drivers"]')).not.toBeNull();
    expect(document.querySelector('[data-panel="payments"]')).not.toBeNull();
  });

  it('an employee account sees the notice with the parent id and neither drivers nor payments', async () => {
    await mount({ ...SIGNED_IN, parent_provider_id: 77, allow_employees: false });
    expect(document.querySelector('[data-employee]')!.textContent).toContain('#77');
    expect(document.querySelector('[data-panel="drivers"]')).toBeNull();
    expect(document.querySelector('[data-panel="payments"]')).toBeNull();
  });

  it('the mobile app: a 148 px SVG QR code of the store page, black on white, and the button opens it', async () => {
    await mount();
    const svg = document.querySelector('svg[data-qr]')!;
    expect(svg.getAttribute('width')).toBe('148');
    expect(svg.getAttribute('height')).toBe('148');
    expect(svg.getAttribute('aria-label')).toBe(MOBILE_APP_URL);
    const [, , w, h] = svg.getAttribute('viewBox')!.split(' ').map(Number);
    expect(w).toBe(h);
    expect(w).toBeGreaterThanOrEqual(21);
    expect(svg.querySelector('rect')!.getAttribute('fill')).toBe('#fff');
    expect(svg.querySelector('path')!.getAttribute('d')).toMatch(/^M0 0h1v1h-1z/);
    expect(document.querySelector('canvas')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open in Google Play' }));
    await settle(fake);
    expect(fake.callsOf('open_external')[0].args).toEqual({ url: MOBILE_APP_URL });
  });
});

describe('settings: place search', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  async function typeAndWait(text: string, ms: number) {
    fireEvent.input(searchField(), { target: { value: text } });
    await vi.advanceTimersByTimeAsync(ms);
    await settle(fake);
  }

  it.each([
    ['one character', 'K'],
    ['one character with spaces', '  K  '],
  ])('%s closes the list and searches nothing', async (_n, text) => {
    await mount(SIGNED_IN, { places_search: () => [{ label: 'Kraków', latitude: 50, longitude: 19.9 }] });
    await typeAndWait('Kr', 350);
    expect(screen.getAllByRole('option')).toHaveLength(1);
    await typeAndWait(text, 1000);
    expect(fake.callsOf('places_search')).toHaveLength(1);
    expect(screen.queryByRole('option')).toBeNull();
  });

  it('searches once, 350 ms after the last edit, with the trimmed text; a pick changes the base but stores nothing', async () => {
    await mount(SIGNED_IN, { places_search: () => [{ label: 'Kraków, małopolskie', latitude: 50.06143, longitude: 19.93658 }] });
    for (const text of ['K', 'Kr', 'Kra', ' Krak ']) await typeAndWait(text, 200);
    expect(fake.callsOf('places_search')).toHaveLength(0);
    await typeAndWait(' Krak ', 349);
    expect(fake.callsOf('places_search')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle(fake);
    expect(fake.callsOf('places_search').map((c) => c.args)).toEqual([{ query: 'Krak' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Kraków, małopolskie' }));
    expect(searchField().value).toBe('Kraków, małopolskie');
    expect(screen.queryByRole('option')).toBeNull();
    expect(baseLine()).toBe('Service base: Kraków, małopolskie50.06143, 19.93658');
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('places_search')).toHaveLength(1);
    expect(fake.callsOf('settings_set')).toHaveLength(0);
    save();
    await settle(fake);
    expect(stored.base_label).toBe('Kraków, małopolskie');
    expect([stored.base_latitude, stored.base_longitude]).toEqual([50.06143, 19.93658]);
  });

  it('a failed search puts the text on the error line and keeps the list', async () => {
    let fail = false;
    await mount(SIGNED_IN, {
      places_search: () => {
        if (fail) throw 'Wyszukiwanie niedostępne.';
        return [{ label: 'Kraków', latitude: 50, longitude: 19.9 }];
      },
    });
    await typeAndWait('Kr', 350);
    fail = true;
    await typeAndWait('Kra', 350);
    expect(errorLine()).toBe('Wyszukiwanie niedostępne.');
    expect(screen.getAllByRole('option')).toHaveLength(1);
  });

  it('closing the screen cancels a pending search', async () => {
    const view = await mount(SIGNED_IN, { places_search: () => [] });
    fireEvent.input(searchField(), { target: { value: 'Kraków' } });
    view.unmount();
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('places_search')).toHaveLength(0);
  });
});

describe('settings: company addresses', () => {
  it.each([
    ['same label', address({ id: 1, label: 'Baza', city: null }), 'Baza', true],
    ['city inside the base label', address({ id: 1, label: 'X', city: 'Kraków' }), 'Firma, Kraków', true],
    ['other city', address({ id: 1, label: 'X', city: 'Gdańsk' }), 'Kraków', false],
    ['no city, other label', address({ id: 1, label: 'X', city: null }), 'Kraków', false],
    ['no base label', address({ id: 1, label: '', city: 'Kraków' }), null, false],
  ])('highlight: %s', (_n, a, base, yes) => expect(isBaseAddress(a, base)).toBe(yes));

  it('lists them with their tags; adopting one replaces the whole copy with the stored settings', async () => {
    const held = deferred<PublicSettings>();
    await mount(SIGNED_IN, { use_provider_address: () => held.promise });
    const buttons = document.querySelectorAll('[data-address]');
    expect(buttons[0].textContent).toBe('FirmainvoiceDługa 1, 31-001, Kraków');
    expect(buttons[1].textContent).toBe('Gdańskbranch31-001, Gdańsk');
    fireEvent.input(radius(), { target: { value: '120' } });
    expect(screen.getByText('Service radius: 120 km')).toBeTruthy();
    fireEvent.click(buttons[0]);
    await settle(fake);
    expect(buttons[0].textContent).toContain('Setting location…');
    expect((buttons[0] as HTMLButtonElement).disabled).toBe(true);
    expect((buttons[1] as HTMLButtonElement).disabled).toBe(false);
    held.resolve({ ...stored, base_label: 'Firma, Długa 1, Kraków', base_latitude: 50.1, base_longitude: 19.9, language: 'de' });
    await settle(fake);
    expect(fake.callsOf('use_provider_address')[0].args).toEqual({ addressId: 1 });
    expect(screen.getByText('Service radius: 50 km')).toBeTruthy();
    expect(searchField().value).toBe('Firma, Długa 1, Kraków');
    expect(buttons[0].getAttribute('data-base')).toBe('yes');
    expect(screen.getByText('Saved')).toBeTruthy();
    expect(events).toEqual(['saved']);
  });

  it('a failed adoption shows the text and enables the button again', async () => {
    await mount(SIGNED_IN, {
      use_provider_address: () => {
        throw 'Nie znaleziono adresu na mapie.';
      },
    });
    fireEvent.click(document.querySelectorAll('[data-address]')[1]);
    await settle(fake);
    expect(errorLine()).toBe('Nie znaleziono adresu na mapie.');
    expect((document.querySelectorAll('[data-address]')[1] as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['empty list', () => []],
    ['failed read', () => {
      throw 'offline';
    }],
  ])('%s: the empty text', async (_n, handler) => {
    await mount(SIGNED_IN, { provider_addresses: handler });
    expect(screen.getByText(/No addresses in your profile/)).toBeTruthy();
  });
});

describe('settings: radius, payments, start at login, save', () => {
  it('a national account sees the radius disabled and Save sends the stored radius', async () => {
    stored = { ...stored, radius_km: 300 };
    await mount({ ...SIGNED_IN, is_national: true });
    expect(screen.getByText('Service radius: Whole country (managed by admin)')).toBeTruthy();
    expect(radius().disabled).toBe(true);
    save();
    await settle(fake);
    expect((fake.callsOf('settings_set')[0].args.settings as PublicSettings).radius_km).toBe(300);
  });

  it('a stored radius outside the range shows as stored and comes back clamped after Save', async () => {
    stored = { ...stored, radius_km: 300 };
    await mount();
    expect(screen.getByText('Service radius: 300 km')).toBeTruthy();
    save();
    await settle(fake);
    expect(screen.getByText('Service radius: 200 km')).toBeTruthy();
  });

  it.each([
    ['accept_cash', 'Cash', { acceptCash: false }],
    ['accept_online', 'Online (BLIK / card / P24)', { acceptOnline: true }],
    ['accept_klarna', 'Klarna', { acceptKlarna: true }],
  ])('toggling %s sends that flag alone', async (key, _label, args) => {
    await mount(SIGNED_IN, {
      payment_preferences_set: (a) => ({
        accept_cash: true, accept_online: false, accept_klarna: false, stripe_onboarding_completed: false,
        [key]: Object.values(a)[0],
      }),
    });
    expect(screen.getByText('Online and Klarna require completed Stripe Connect (mobile app).')).toBeTruthy();
    fireEvent.click(document.querySelector(`[data-pay="${key}"]`)!);
    await settle(fake);
    expect(fake.callsOf('payment_preferences_set').map((c) => c.args)).toEqual([args]);
    expect(events).toEqual(['toast Payment preferences saved']);
  });

  it('a failed payment toggle keeps the stored state; a second toggle waits for the first', async () => {
    const held: Deferred<unknown> = deferred();
    await mount(SIGNED_IN, { payment_preferences_set: () => held.promise });
    const cash = document.querySelector('[data-pay="accept_cash"]') as HTMLInputElement;
    fireEvent.click(cash);
    await settle(fake);
    fireEvent.click(document.querySelector('[data-pay="accept_klarna"]')!);
    expect(fake.callsOf('payment_preferences_set')).toHaveLength(1);
    held.reject('Stripe niedostępny.');
    await settle(fake);
    expect(errorLine()).toBe('Stripe niedostępny.');
    expect(cash.checked).toBe(true);
    expect(cash.disabled).toBe(false);
  });

  it.each([
    // case, entry before, call, whether the switch takes, box after
    ['off: enables', false, 'plugin:autostart|enable', true, true],
    ['on: disables', true, 'plugin:autostart|disable', true, false],
    ['off: enabling does not take', false, 'plugin:autostart|enable', false, false],
    ['on: disabling does not take', true, 'plugin:autostart|disable', false, true],
  ])('start at login %s, then shows what the entry says', async (_n, before, call, takes, after) => {
    let on = before;
    await mount(SIGNED_IN, {
      'plugin:autostart|is_enabled': () => on,
      'plugin:autostart|enable': () => {
        if (takes) on = true;
        return null;
      },
      'plugin:autostart|disable': () => {
        if (takes) on = false;
        return null;
      },
    });
    const box = document.querySelector('[data-autostart]') as HTMLInputElement;
    expect(box.checked).toBe(before);
    const start = fake.calls.length;
    fireEvent.click(box);
    await settle(fake);
    expect(fake.calls.slice(start).map((c) => c.cmd)).toEqual(['plugin:autostart|is_enabled', call, 'plugin:autostart|is_enabled']);
    expect(box.checked).toBe(after);
  });

  it('a failed start-at-login switch shows the text and the box as it was', async () => {
    await mount(SIGNED_IN, {
      'plugin:autostart|enable': () => {
        throw 'Nie można zapisać pliku autostartu.';
      },
    });
    const box = document.querySelector('[data-autostart]') as HTMLInputElement;
    fireEvent.click(box);
    await settle(fake);
    expect(errorLine()).toBe('Nie można zapisać pliku autostartu.');
    expect(box.checked).toBe(false);
  });

  it('Save sends the whole copy, switches to the stored language and marks saved', async () => {
    stored = { ...stored, language: 'pl', sound_enabled: false, start_minimized: true };
    await mount();
    expect(screen.getByText('Zapisz')).toBeTruthy();
    fake.on('settings_set', (args) => {
      stored = { ...(args.settings as PublicSettings), language: 'en' };
      return stored;
    });
    fireEvent.click(screen.getByRole('button', { name: 'Zapisz' }));
    await settle(fake);
    expect(fake.callsOf('settings_set')[0].args).toEqual({
      settings: { ...settings('pl'), base_label: 'Warszawa', base_latitude: 52.2297, base_longitude: 21.0122, sound_enabled: false, start_minimized: true },
    });
    await settle(fake);
    expect(screen.getByText('Saved')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
    expect(events).toContain('saved');
  });

  it('a failed Save shows the text and no saved mark', async () => {
    await mount(SIGNED_IN, {
      settings_set: () => {
        throw 'Zapis ustawień nie powiódł się.';
      },
    });
    save();
    await settle(fake);
    expect(errorLine()).toBe('Zapis ustawień nie powiódł się.');
    expect(screen.queryByText('Saved')).toBeNull();
  });

  it('Save right after a language switch loses nothing: the switch and Save take turns', async () => {
    stored = { ...stored, language: 'pl' };
    await mount();
    // The core answers reads late but reads the file when asked, as a slow bridge would.
    const gate = deferred<void>();
    fake.on('settings_get', async () => {
      const snapshot = { ...stored };
      await gate.promise;
      return snapshot;
    });
    fireEvent.input(radius(), { target: { value: '120' } });
    fireEvent.click(screen.getByRole('button', { name: 'English' }));
    // The switch's read is on its way when Save is pressed.
    await settle(fake);
    expect(fake.callsOf('settings_get')).toHaveLength(3);
    save();
    await settle(fake);
    gate.resolve();
    await settle(fake, 8);
    expect(stored.radius_km).toBe(120);
    expect(stored.language).toBe('en');
    expect(stored.base_label).toBe('Warszawa');
  });

  it('an export from here reports as a toast and marks saved; a failure goes to the error line too', async () => {
    await mount(SIGNED_IN, {
      'plugin:dialog|open': () => '/tmp/out',
      export_orders_csv: () => ({ files: ['/tmp/out/a.csv', '/tmp/out/b.csv'], completed_count: 2, open_count: 1 }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Export orders to CSV' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder and export' }));
    await settle(fake);
    expect(events).toEqual(['toast Saved 2 file(s): completed 2, open 1.']);
    expect(screen.getByText('Saved')).toBeTruthy();
    fake.on('plugin:dialog|open', () => {
      throw 'Okno wyboru folderu niedostępne.';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Export orders to CSV' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder and export' }));
    await settle(fake);
    expect(errorLine()).toBe('Okno wyboru folderu niedostępne.');
    expect(events.at(-1)).toBe('toast Okno wyboru folderu niedostępne.');
  });
});
