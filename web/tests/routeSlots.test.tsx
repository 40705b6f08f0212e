import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../src/i18n';
import { directionsUrl, parseQuantity, parseStops, tomorrowDay } from '../src/lib/routeSlots';
import { CreateRouteSlotView } from '../src/screens/CreateRouteSlotView';
import { RouteSlotsView } from '../src/screens/RouteSlotsView';
import { deferred, installFakeBridge, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { CreateRouteSlotForm, PlaceHit, RouteSlot } from '../src/types';
import { settings, settle } from './helpers';

function slot(over: Partial<RouteSlot> & { id: number }): RouteSlot {
  return {
    provider_id: 7,
    origin_label: 'Kraków',
    origin_lat: 50.06,
    origin_lng: 19.94,
    dest_label: 'Rzeszów',
    dest_lat: 50.04,
    dest_lng: 22.0,
    travel_date: '2026-03-10',
    time_hint: null,
    commodity: 'PROPANE',
    packaging: 'BULK',
    free_qty: 1500.5,
    qty_unit: 'l',
    free_stops: 3,
    notes: null,
    status: 'OPEN',
    ...over,
  };
}

let fake: FakeBridge;
let events: string[];

beforeEach(() => {
  events = [];
  fake = installFakeBridge({ settings_get: () => settings('en'), open_external: () => null });
});
afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('route slot rules', () => {
  it('directions go from the departure to the destination, numbers in shortest form', () => {
    expect(directionsUrl({ origin_lat: 50.06, origin_lng: 19.94, dest_lat: 50, dest_lng: 22.5 })).toBe(
      'https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=50.06,19.94;50,22.5',
    );
  });
  it.each([
    ['500', 500],
    ['12,5', 12.5],
    ['', 0],
    ['0', 0],
    ['abc', NaN],
  ])('quantity %j reads %d', (text, n) => expect(parseQuantity(text)).toBe(n));
  it.each([
    ['0', 0],
    ['2.7', 2],
    [' 3', 3],
    ['-1', -1],
    ['', null],
    ['x', null],
  ])('stops %j read %j', (text, n) => expect(parseStops(text)).toBe(n));
  it('tomorrow is the next local day, across a month end', () => {
    expect(tomorrowDay(new Date(2026, 1, 28, 23, 50))).toBe('2026-03-01');
  });
});

describe('route slot list', () => {
  async function mountList(slots: RouteSlot[] | FakeHandler, handlers: Record<string, FakeHandler> = {}) {
    fake.on('route_slots_mine', typeof slots === 'function' ? slots : () => slots);
    for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
    render(
      <I18nProvider>
        <RouteSlotsView
          refreshToken={0}
          onBack={() => events.push('back')}
          onCreate={() => events.push('create')}
          onToast={(text) => events.push(`toast ${text}`)}
        />
      </I18nProvider>,
    );
    await settle(fake);
  }
  const card = (id: number) => document.querySelector(`[data-slot="${id}"]`)!;
  const button = (id: number, name: string) =>
    [...card(id).querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement | undefined;

  it('shows the cards; only an open slot has buttons, others a muted pill', async () => {
    await mountList([
      slot({ id: 1, travel_date: '2026-03-10T00:00:00Z', time_hint: 'rano' }),
      slot({ id: 2, status: 'FULL', commodity: 'PELLET', packaging: 'BAGGED', qty_unit: 'kg', free_qty: 900 }),
    ]);
    expect(fake.callsOf('route_slots_mine')[0].args).toEqual({ status: null });
    expect(card(1).textContent).toContain('Kraków → Rzeszów #1');
    expect(card(1).textContent).toContain('2026-03-10 · rano · ');
    expect(card(1).textContent).toContain('1500.5 l · 3 free stops');
    expect(card(1).querySelectorAll('button')).toHaveLength(3);
    expect(card(2).querySelectorAll('button')).toHaveLength(0);
    expect(card(2).querySelector('[data-status]')!.className).toContain('text-[var(--muted)]');
    expect(card(1).querySelector('[data-status]')!.className).toContain('text-[var(--ok)]');
  });

  it.each([
    ['Mark FULL', 'route_slot_mark_full', 'Mark this route as FULL?', 'Route marked FULL'],
    ['Cancel', 'route_slot_cancel', 'Cancel this route? PENDING jobs stay active (badge removed) and customers get a push.', 'Route cancelled'],
  ])('%s: declined asks and does nothing; accepted calls, toasts and reloads', async (name, cmd, question, toast) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await mountList([slot({ id: 1 })], { [cmd]: () => slot({ id: 1, status: 'FULL' }) });
    fireEvent.click(button(1, name)!);
    await settle(fake);
    expect(confirm).toHaveBeenCalledWith(question);
    expect(fake.callsOf(cmd)).toHaveLength(0);
    confirm.mockReturnValue(true);
    fireEvent.click(button(1, name)!);
    await settle(fake);
    expect(fake.callsOf(cmd)[0].args).toEqual({ id: 1 });
    expect(events).toEqual([`toast ${toast}`]);
    expect(fake.callsOf('route_slots_mine')).toHaveLength(2);
  });

  it('a failed action shows the text, does not reload, and enables the buttons again', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const held = deferred<unknown>();
    await mountList([slot({ id: 1 }), slot({ id: 2 })], { route_slot_cancel: () => held.promise });
    fireEvent.click(button(1, 'Cancel')!);
    await settle(fake);
    expect(button(1, 'Mark FULL')!.disabled).toBe(true);
    expect(button(2, 'Mark FULL')!.disabled).toBe(false);
    held.reject('Przejazd już anulowany.');
    await settle(fake);
    expect(document.querySelector('[data-error]')!.textContent).toBe('Przejazd już anulowany.');
    expect(fake.callsOf('route_slots_mine')).toHaveLength(1);
    expect(button(1, 'Mark FULL')!.disabled).toBe(false);
  });

  it.each([
    ['marking full', 'Mark FULL', 'route_slot_mark_full'],
    ['cancelling', 'Cancel', 'route_slot_cancel'],
    ['opening the map', 'OSM', 'open_external'],
  ])('after %s fails, the next load clears the text and shows the empty list', async (_n, name, cmd) => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    let reply = [slot({ id: 1 })];
    await mountList(() => reply, {
      [cmd]: () => {
        throw 'Przejazd już anulowany.';
      },
    });
    fireEvent.click(button(1, name)!);
    await settle(fake);
    expect(document.querySelector('[data-error]')!.textContent).toBe('Przejazd już anulowany.');
    reply = [];
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle(fake);
    expect(document.querySelector('[data-error]')).toBeNull();
    expect(screen.getByText('No published route slots.')).toBeTruthy();
  });

  it('OSM opens the directions of the slot', async () => {
    await mountList([slot({ id: 1 })]);
    fireEvent.click(button(1, 'OSM')!);
    await settle(fake);
    expect(fake.callsOf('open_external')[0].args).toEqual({
      url: 'https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=50.06,19.94;50.04,22',
    });
  });

  it('a failed load keeps the previous cards under the text', async () => {
    let fail = false;
    await mountList(() => {
      if (fail) throw 'Brak połączenia.';
      return [slot({ id: 1 })];
    });
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle(fake);
    expect(document.querySelector('[data-error]')!.textContent).toBe('Brak połączenia.');
    expect(card(1)).toBeTruthy();
  });
});

describe('publish form', () => {
  const KRAKOW: PlaceHit = { label: 'Kraków', latitude: 50.06, longitude: 19.94 };
  const RZESZOW: PlaceHit = { label: 'Rzeszów', latitude: 50.04, longitude: 22 };

  async function mountForm(handlers: Record<string, FakeHandler> = {}) {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 2, 5, 23, 30));
    fake.on('places_search', (a) => (String(a.query).startsWith('Kr') ? [KRAKOW] : [RZESZOW]));
    fake.on('route_slot_create', (a) => ({ ...slot({ id: 9 }), ...(a.form as object) }));
    for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
    render(
      <I18nProvider>
        <CreateRouteSlotView
          onBack={() => events.push('back')}
          onCreated={() => events.push('created')}
          onToast={(text) => events.push(`toast ${text}`)}
        />
      </I18nProvider>,
    );
    await settle(fake);
  }
  const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement & HTMLSelectElement;
  async function type(label: string, text: string, wait = 300) {
    fireEvent.input(input(label), { target: { value: text } });
    await vi.advanceTimersByTimeAsync(wait);
    await settle(fake);
  }
  async function choosePlaces() {
    await type('From', 'Kra');
    fireEvent.click(screen.getByRole('button', { name: 'Kraków' }));
    await type('To', 'Rze');
    fireEvent.click(screen.getByRole('button', { name: 'Rzeszów' }));
  }
  const publish = async () => {
    fireEvent.click(screen.getByRole('button', { name: /^(Publish route|Publishing…)$/ }));
    await settle(fake);
  };
  const errorLine = () => document.querySelector('[data-error]')?.textContent ?? null;

  it('starts on tomorrow; today is the earliest day offered', async () => {
    await mountForm();
    expect(input('Travel date').textContent).toContain('6 Mar 2026');
    fireEvent.click(input('Travel date'));
    const days = [...document.querySelectorAll('.date-field-grid button')] as HTMLButtonElement[];
    const enabled = days.filter((d) => !d.disabled).map((d) => d.textContent);
    expect(enabled[0]).toBe('5');
  });

  it('each place searches once, 300 ms after its last edit, never for one character', async () => {
    await mountForm();
    await type('From', ' K ', 1000);
    expect(fake.callsOf('places_search')).toHaveLength(0);
    await type('From', 'Kr', 100);
    await type('From', 'Kra', 299);
    expect(fake.callsOf('places_search')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle(fake);
    expect(fake.callsOf('places_search').map((c) => c.args)).toEqual([{ query: 'Kra' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Kraków' }));
    expect(screen.getByText('Location selected')).toBeTruthy();
  });

  it('editing a chosen place drops it; publishing then asks for both places', async () => {
    await mountForm();
    await choosePlaces();
    await type('From', 'Krakó');
    expect(screen.getAllByText('Location selected')).toHaveLength(1);
    await publish();
    expect(errorLine()).toBe('Pick origin and destination from suggestions.');
    expect(fake.callsOf('route_slot_create')).toHaveLength(0);
  });

  it.each([
    ['empty quantity', '', '2'],
    ['zero quantity', '0', '2'],
    ['negative stops', '500', '-1'],
    ['no stops', '500', ''],
  ])('%s: invalid capacity', async (_n, qty, stops) => {
    await mountForm();
    await choosePlaces();
    fireEvent.input(input('Free litres'), { target: { value: qty } });
    fireEvent.input(input('Free unload stops'), { target: { value: stops } });
    await publish();
    expect(errorLine()).toBe('Enter a valid quantity and stop count.');
    expect(fake.callsOf('route_slot_create')).toHaveLength(0);
  });

  it('a liquid commodity hides the packaging and sends BULK and litres; a solid one shows the menu at BULK', async () => {
    await mountForm();
    await choosePlaces();
    fireEvent.change(input('Commodity'), { target: { value: 'PELLET' } });
    fireEvent.change(input('Packaging'), { target: { value: 'BAGGED' } });
    fireEvent.change(input('Commodity'), { target: { value: 'HEAVY_OIL' } });
    expect(screen.queryByLabelText('Packaging')).toBeNull();
    expect(screen.getByLabelText('Free litres')).toBeTruthy();
    fireEvent.change(input('Commodity'), { target: { value: 'PELLET' } });
    expect(input('Packaging').value).toBe('BULK');
    expect(screen.getByLabelText('Free kg')).toBeTruthy();
    fireEvent.change(input('Commodity'), { target: { value: 'HEAVY_OIL' } });
    await publish();
    const form = fake.callsOf('route_slot_create')[0].args.form as CreateRouteSlotForm;
    expect([form.commodity, form.packaging, form.qty_unit]).toEqual(['HEAVY_OIL', 'BULK', 'l']);
  });

  it('publishes the 14 keys in order, blanks as null, then toasts and goes back to the list', async () => {
    await mountForm();
    await choosePlaces();
    fireEvent.change(input('Commodity'), { target: { value: 'COAL' } });
    fireEvent.change(input('Packaging'), { target: { value: 'BIG_BAG' } });
    // A number field hands over its value with a point whatever the keyboard typed.
    fireEvent.input(input('Free kg'), { target: { value: '2.5' } });
    fireEvent.input(input('Free unload stops'), { target: { value: '0' } });
    fireEvent.input(input('Time hint (optional)'), { target: { value: '   ' } });
    fireEvent.input(input('Notes (optional)'), { target: { value: ' Tylko rano \n' } });
    await publish();
    const form = fake.callsOf('route_slot_create')[0].args.form as CreateRouteSlotForm;
    expect(Object.keys(form)).toEqual([
      'origin_label', 'origin_lat', 'origin_lng', 'dest_label', 'dest_lat', 'dest_lng', 'travel_date',
      'commodity', 'packaging', 'free_qty', 'qty_unit', 'free_stops', 'time_hint', 'notes',
    ]);
    expect(form).toEqual({
      origin_label: 'Kraków', origin_lat: 50.06, origin_lng: 19.94,
      dest_label: 'Rzeszów', dest_lat: 50.04, dest_lng: 22,
      travel_date: '2026-03-06', commodity: 'COAL', packaging: 'BIG_BAG',
      free_qty: 2.5, qty_unit: 'kg', free_stops: 0, time_hint: null, notes: 'Tylko rano',
    });
    expect(events).toEqual(['toast Route published', 'created']);
  });

  it('a failed publish keeps the form and shows the text; the way back is closed while it runs', async () => {
    const held = deferred<unknown>();
    await mountForm({ route_slot_create: () => held.promise });
    await choosePlaces();
    await publish();
    expect(screen.getByRole('button', { name: 'Publishing…' })).toBeTruthy();
    expect((screen.getByRole('button', { name: '← Back' }) as HTMLButtonElement).disabled).toBe(true);
    held.reject('Nieprawidłowa data przejazdu.');
    await settle(fake);
    expect(errorLine()).toBe('Nieprawidłowa data przejazdu.');
    expect(input('From').value).toBe('Kraków');
    expect(events).toEqual([]);
  });
});

describe('marketplace texts on the slot list', () => {
  it('are shown as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><b>x</b>';
    fake.on('route_slots_mine', () => [slot({ id: 1, origin_label: evil, dest_label: evil, time_hint: evil, status: evil })]);
    render(
      <I18nProvider>
        <RouteSlotsView refreshToken={0} onBack={() => undefined} onCreate={() => undefined} onToast={() => undefined} />
      </I18nProvider>,
    );
    await settle(fake);
    const card = document.querySelector('[data-slot="1"]')!;
    expect(card.querySelector('img, b')).toBeNull();
    expect(card.textContent).toContain(`${evil} → ${evil}`);
  });
});
