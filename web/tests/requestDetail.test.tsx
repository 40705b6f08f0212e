import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RequestDetailProps } from '../src/frame/screens';
import { I18nProvider } from '../src/i18n';
import { todayDay } from '../src/lib/dates';
import { detailsCopy, mapsUrl, RequestDetailView } from '../src/screens/RequestDetailView';
import { deferred, installFakeBridge, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { ServiceRequestDetails } from '../src/types';
import { CLUSTER_DETAIL, detailRequest, PROPANE_CLUSTER, SOLO_DETAIL } from './fixtures';
import { settings, settle, SIGNED_IN } from './helpers';

let fake: FakeBridge;
let events: string[];

beforeEach(() => {
  fake = installFakeBridge({
    settings_get: () => settings('en'),
    payment_preferences_get: () => ({ stripe_onboarding_completed: true }),
    request_get: (args) => (args.id === 201 ? CLUSTER_DETAIL : { ...SOLO_DETAIL, id: Number(args.id) }),
    cluster_get: () => PROPANE_CLUSTER,
    offer_create: () => null,
    cluster_offer_create: () => null,
    open_external: () => null,
  });
  events = [];
});
afterEach(() => fake.uninstall());

async function mount(over: Partial<RequestDetailProps> = {}, handlers: Record<string, FakeHandler> = {}) {
  for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
  const view = render(
    <I18nProvider>
      <RequestDetailView
        id={101}
        readOnly={false}
        auth={SIGNED_IN}
        onBack={() => events.push('back')}
        onSubmitted={() => events.push('submitted')}
        {...over}
      />
    </I18nProvider>,
  );
  await settle(fake);
  return view;
}

const heading = () => screen.getByRole('heading', { level: 1 }).textContent;
const errorLine = () => document.querySelector('[data-error]')?.textContent ?? null;
const sendButton = () => screen.getByRole('button', { name: /Send quote|Sending…/ }) as HTMLButtonElement;
const total = () => document.querySelector('[data-total]')!.textContent;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
// Types into a field as WebKit reports it: a number field that cannot read
// its entry ("abc", "12,50") is empty, with `validity.badInput` set (jsdom
// only empties it).
const type = (label: string, value: string) => {
  const box = field(label);
  box.value = value;
  const unreadable = box.type === 'number' && value.trim() !== '' && box.value === '';
  if (unreadable) Object.defineProperty(box, 'validity', { configurable: true, value: { badInput: true } });
  else Reflect.deleteProperty(box, 'validity');
  fireEvent.input(box);
};

describe('request detail: loading and failure', () => {
  it('offers the way back while the request is loading', async () => {
    const held = deferred<ServiceRequestDetails>();
    await mount({}, { request_get: () => held.promise });
    expect(screen.getByText('Loading job…')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '← List' }));
    expect(events).toEqual(['back']);
    expect(document.querySelector('[data-panel]')).toBeNull();
    held.resolve(SOLO_DETAIL);
    await settle(fake);
    expect(screen.queryByText('Loading job…')).toBeNull();
  });

  it('after a failure shows the back button, "Job #id" and the text, without panels', async () => {
    await mount({ id: 55 }, {
      request_get: () => {
        throw 'Nie znaleziono zgłoszenia.';
      },
    });
    expect(heading()).toBe('Job #55');
    expect(errorLine()).toBe('Nie znaleziono zgłoszenia.');
    expect(screen.queryByText('Loading job…')).toBeNull();
    expect(document.querySelector('[data-panel]')).toBeNull();
    expect(screen.getByRole('button', { name: '← List' })).toBeTruthy();
  });

  it('from My jobs: the other back label and no quote form', async () => {
    await mount({ readOnly: true });
    expect(screen.getByRole('button', { name: '← My jobs' })).toBeTruthy();
    expect(screen.getByText('Job in progress — quotes are only for new requests.')).toBeTruthy();
    expect(document.querySelector('[data-panel="quote"]')).toBeNull();
    expect(document.querySelector('.grid')!.className).not.toContain('lg:grid-cols-2');
  });
});

describe('request detail: the request', () => {
  it('shows title, chips, description with its line breaks, rows and location', async () => {
    await mount({}, {
      request_get: () =>
        detailRequest({
          id: 101,
          latitude: 52.2,
          longitude: 21,
          route_slot: { id: 4, origin_label: 'Kraków', dest_label: null },
          assigned_driver: { kind: 'email', label: 'Adam', link_active: false },
        }),
    });
    expect(heading()).toBe('Boiler service #101');
    const panel = document.querySelector('[data-panel="request"]')!;
    expect([...panel.querySelectorAll('.rounded-full')].map((c) => c.textContent)).toEqual(['Slot #4', 'Pending']);
    const description = panel.querySelector('[data-description]')!;
    expect(description.textContent).toBe('Kocioł gaśnie po kilku minutach.\nProszę o kontakt.');
    expect(description.className).toContain('whitespace-pre-wrap');
    expect([...panel.querySelectorAll('dl > div')].map((r) => r.textContent)).toEqual([
      'BoilerGas',
      'Brand / powerVaillant · 24 kW',
    ]);
    expect(screen.getByText('Location: 52.20000, 21.00000')).toBeTruthy();
    expect(screen.getByText('Driver: Adam · link inactive')).toBeTruthy();
  });

  it.each([
    ['email, link active', { kind: 'email', label: 'Adam', link_active: true }, 'Driver: Adam'],
    ['employee, link off', { kind: 'employee', label: 'Ewa', link_active: false }, 'Driver: Ewa'],
    ['no label', { kind: 'email', label: '', link_active: false }, null],
  ])('driver line: %s', async (_name, driver, line) => {
    await mount({}, { request_get: () => detailRequest({ id: 101, assigned_driver: driver }) });
    const lines = [...document.querySelectorAll('[data-panel="request"] p')].map((p) => p.textContent);
    expect(lines.filter((l) => l!.startsWith('Driver'))).toEqual(line === null ? [] : [line]);
  });

  it('with no description says so, and an empty details object gives no rows', async () => {
    await mount({}, { request_get: () => detailRequest({ id: 101, emergency_type: null, description: '', details: [] }) });
    expect(screen.getByText('No description from the customer.')).toBeTruthy();
    expect(document.querySelector('dl')).toBeNull();
  });

  it('shows marketplace texts as text, never as markup', async () => {
    const description = '<img src=x onerror="window.__pwned=1">\n<script>alert(1)</script>';
    await mount({}, {
      request_get: () => detailRequest({ id: 101, description, details: { '<i>key</i>': '<b>v</b>' }, emergency_type: 'x<u>y</u>' }),
    });
    expect(document.querySelector('[data-description]')!.textContent).toBe(description);
    expect(document.querySelector('[data-screen="detail"] img, [data-screen="detail"] script, [data-screen="detail"] b, [data-screen="detail"] u, [data-screen="detail"] i')).toBeNull();
    expect(heading()).toBe('x<u>y</u> #101');
  });

  it.each([
    ['details an object', { a: 1 }, null, { a: 1 }],
    ['details an array', [1, 2], null, {}],
    ['details a string', 'x', null, {}],
    ['installation placed in the copy', { a: 1, heating_installation: 'old' }, { is_split: true }, { a: 1, heating_installation: { is_split: true } }],
    ['installation false is not set', { a: 1 }, false, { a: 1 }],
  ])('details copy: %s', (_name, details, hi, copy) => {
    const request = detailRequest({ id: 1, details, heating_installation: hi });
    expect(detailsCopy(request)).toEqual(copy);
    // the request itself is left alone
    expect(request.details).toEqual(details);
  });

  it('opens the map at the coordinates, and a failure goes to the error line', async () => {
    await mount({}, { request_get: () => detailRequest({ id: 101, latitude: 50.06143, longitude: 19.9 }) });
    fireEvent.click(screen.getByRole('button', { name: 'Open in maps' }));
    await settle(fake);
    expect(fake.callsOf('open_external').map((c) => c.args)).toEqual([{ url: 'https://www.google.com/maps?q=50.06143,19.9' }]);
    expect(mapsUrl(52.2, -0.5)).toBe('https://www.google.com/maps?q=52.2,-0.5');
    fake.on('open_external', () => {
      throw 'Nie można otworzyć adresu.';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Open in maps' }));
    await settle(fake);
    expect(errorLine()).toBe('Nie można otworzyć adresu.');
  });
});

describe('request detail: a cluster', () => {
  it('titles itself after the cluster and lists the stops', async () => {
    await mount({ id: 201 });
    expect(fake.callsOf('cluster_get').map((c) => c.args)).toEqual([{ id: 7 }]);
    expect(heading()).toBe('Propane · Bulk / tanker · Kraków');
    expect([...document.querySelectorAll('[data-stops] li')].map((li) => li.textContent)).toEqual([
      '#201 · 1000l',
      '#203 · 500l · HDS · wózek',
    ]);
    expect(screen.getByText('You are quoting Propane · Bulk / tanker, not another route.')).toBeTruthy();
    expect(field('Gross price zł/l')).toBeTruthy();
  });

  it('shows the request without waiting for the cluster; the full cluster comes in when it answers', async () => {
    const held = deferred<typeof PROPANE_CLUSTER>();
    await mount({ id: 201 }, { cluster_get: () => held.promise });
    expect(screen.queryByText('Loading job…')).toBeNull();
    expect(heading()).toBe('Propane · Bulk / tanker · Kraków');
    expect(document.querySelector('[data-panel="request"]')).toBeTruthy();
    expect(field('Gross price zł/l')).toBeTruthy();
    expect(document.querySelector('[data-stops]')).toBeNull();
    // what is typed meanwhile stays when the stops arrive
    type('Gross price zł/l', '5.20');
    type('Drop fee per stop (PLN gross)', '50');
    held.resolve(PROPANE_CLUSTER);
    await settle(fake);
    expect([...document.querySelectorAll('[data-stops] li')].map((li) => li.textContent)).toEqual([
      '#201 · 1000l',
      '#203 · 500l · HDS · wózek',
    ]);
    expect(field('Gross price zł/l').value).toBe('5.20');
    expect(total()).toBe('Gross total (all stops): 7900.00 PLN');
  });

  it('drops a cluster reply that comes after another request was opened', async () => {
    const held = deferred<typeof PROPANE_CLUSTER>();
    const view = await mount({ id: 201 }, { cluster_get: () => held.promise });
    const other = detailRequest({ id: 202, cluster: { ...PROPANE_CLUSTER, id: 8, locality: 'Tarnów', stops: [] } });
    fake.on('request_get', () => other);
    fake.on('cluster_get', () => deferred().promise);
    view.rerender(
      <I18nProvider>
        <RequestDetailView id={202} readOnly={false} auth={SIGNED_IN} onBack={() => undefined} onSubmitted={() => undefined} />
      </I18nProvider>,
    );
    await settle(fake);
    expect(heading()).toBe('Propane · Bulk / tanker · Tarnów');
    held.resolve(PROPANE_CLUSTER);
    await settle(fake);
    expect(heading()).toBe('Propane · Bulk / tanker · Tarnów');
    expect(document.querySelector('[data-stops]')).toBeNull();
  });

  it('without the full cluster goes on with the summary inside the request', async () => {
    await mount({ id: 201 }, {
      cluster_get: () => {
        throw 'cluster down';
      },
    });
    expect(heading()).toBe('Propane · Bulk / tanker · Kraków');
    expect(document.querySelector('[data-stops]')).toBeNull();
    expect(errorLine()).toBeNull();
    // without stops the total uses the total quantity: 1500 l × 2 + 2 stops × 10
    type('Gross price zł/l', '2');
    type('Drop fee per stop (PLN gross)', '10');
    expect(total()).toBe('Gross total (all stops): 3020.00 PLN');
  });
});

describe('quote form: a single request', () => {
  it('sends travel 120.5 with an empty service cost, the day at noon and the trimmed comment', async () => {
    await mount();
    expect(total()).toBe('Total gross: 0.00 PLN');
    expect(sendButton().disabled).toBe(false); // both costs empty may be sent
    type('Travel cost (PLN gross)', '120.5');
    expect(total()).toBe('Total gross: 120.50 PLN');
    fireEvent.input(screen.getByLabelText('Comment for the customer'), { target: { value: '  Będę rano.  ' } });
    fireEvent.click(sendButton());
    await settle(fake);
    const today = todayDay();
    const [y, m, d] = today.split('-').map(Number);
    expect(fake.callsOf('offer_create').map((c) => c.args)).toEqual([
      {
        form: {
          assistance_request_id: 101,
          approx_fulfillment_at: new Date(y, m - 1, d, 12).toISOString(),
          travel_cost_gross: 120.5,
          assistance_cost_gross: null,
          description: 'Będę rano.',
        },
      },
    ]);
    expect(events).toEqual(['submitted']);
  });

  it('a failure keeps everything typed, shows the text and enables the button again', async () => {
    const held = deferred();
    await mount({}, { offer_create: () => held.promise });
    type('Service cost (PLN gross)', '300');
    fireEvent.input(screen.getByLabelText('Comment for the customer'), { target: { value: '   ' } });
    fireEvent.click(sendButton());
    await settle(fake);
    expect(sendButton().textContent).toBe('Sending…');
    expect(sendButton().disabled).toBe(true);
    held.reject('Oferta już istnieje.');
    await settle(fake);
    expect(errorLine()).toBe('Oferta już istnieje.');
    expect(field('Service cost (PLN gross)').value).toBe('300');
    expect(sendButton().textContent).toBe('Send quote');
    expect(sendButton().disabled).toBe(false);
    expect(events).toEqual([]);
    expect((fake.callsOf('offer_create')[0].args.form as { description: unknown }).description).toBeNull();

    // the next send clears the line as it starts
    fake.on('offer_create', () => deferred().promise);
    fireEvent.click(sendButton());
    await settle(fake);
    expect(errorLine()).toBeNull();
  });

  it.each([
    ['travel', 'Travel cost (PLN gross)', '-10'],
    ['service', 'Service cost (PLN gross)', '-0.01'],
  ])('refuses a negative %s cost with a visible message', async (_name, label, value) => {
    await mount();
    type(label, value);
    expect(screen.getByRole('alert').textContent).toBe('Amounts cannot be negative.');
    expect(sendButton().disabled).toBe(true);
    fireEvent.click(sendButton());
    await settle(fake);
    expect(fake.callsOf('offer_create')).toHaveLength(0);
    type(label, '10');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(sendButton().disabled).toBe(false);
  });

  it.each([
    ['letters as the travel cost', 'Travel cost (PLN gross)', 'abc', { travel_cost_gross: 80, assistance_cost_gross: null }],
    ['a decimal comma in the service cost', 'Service cost (PLN gross)', '12,50', { travel_cost_gross: null, assistance_cost_gross: 12.5 }],
  ])('refuses %s, says how to write it, and sends once it reads', async (_name, label, entry, sent) => {
    await mount();
    type(label, entry);
    expect(screen.getByRole('alert').textContent).toBe(
      'Enter the amount in digits, with a point as the decimal separator, e.g. 12.50.',
    );
    expect(sendButton().disabled).toBe(true);
    fireEvent.click(sendButton());
    await settle(fake);
    expect(fake.callsOf('offer_create')).toHaveLength(0);

    type(label, entry === 'abc' ? '80' : '12.50');
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(sendButton());
    await settle(fake);
    expect(fake.callsOf('offer_create').map((c) => c.args.form)).toEqual([expect.objectContaining(sent)]);
  });

  it('offers today as the earliest day, shown in the page language', async () => {
    await mount();
    const trigger = screen.getByLabelText('Fulfillment day') as HTMLButtonElement;
    const [y, m, d] = todayDay().split('-').map(Number);
    expect(trigger.textContent).toContain(
      new Date(y, m - 1, d).toLocaleDateString('en-GB', { year: 'numeric', month: 'short', day: 'numeric' }),
    );
    fireEvent.click(trigger);
    const yesterday = new Date(y, m - 1, d - 1);
    const cell = (date: Date) =>
      document.querySelector<HTMLButtonElement>(
        `[data-day="${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}"]`,
      );
    // yesterday may sit on the previous calendar page; when shown, it is disabled
    const before = cell(yesterday);
    if (before) expect(before.disabled).toBe(true);
    expect(cell(new Date(y, m - 1, d))!.disabled).toBe(false);
  });
});

describe('quote form: a cluster', () => {
  it('needs a unit price, totals the stops and sends the cluster offer', async () => {
    await mount({ id: 201 });
    expect(sendButton().disabled).toBe(true);
    type('Drop fee per stop (PLN gross)', '50');
    expect(total()).toBe('Gross total (all stops): 0.00 PLN');
    expect(sendButton().disabled).toBe(true);
    type('Gross price zł/l', '5.20');
    expect(total()).toBe('Gross total (all stops): 7900.00 PLN');
    fireEvent.click(sendButton());
    await settle(fake);
    const [call] = fake.callsOf('cluster_offer_create');
    expect(call.args.form).toEqual({
      cluster_id: 7,
      unit_price_gross: 5.2,
      drop_fee_gross: 50,
      approx_fulfillment_at: expect.stringMatching(/T\d{2}:00:00\.000Z$/),
      description: null,
    });
    expect(fake.callsOf('offer_create')).toHaveLength(0);
    expect(events).toEqual(['submitted']);
  });

  it('sends an empty drop fee as 0', async () => {
    await mount({ id: 201 });
    type('Gross price zł/l', '4');
    fireEvent.click(sendButton());
    await settle(fake);
    expect((fake.callsOf('cluster_offer_create')[0].args.form as { drop_fee_gross: unknown }).drop_fee_gross).toBe(0);
  });

  it.each([
    ['a unit price of 0', '0', '', 'Enter a unit price above 0.'],
    ['a negative unit price', '-4', '', 'Amounts cannot be negative.'],
    ['a negative drop fee', '4', '-1', 'Amounts cannot be negative.'],
    ['a unit price with a comma', '4,80', '', 'Enter the amount in digits, with a point as the decimal separator, e.g. 12.50.'],
    ['a drop fee with a comma', '4.80', '2,5', 'Enter the amount in digits, with a point as the decimal separator, e.g. 12.50.'],
  ])('refuses %s with a visible message', async (_name, unit, fee, message) => {
    await mount({ id: 201 });
    type('Gross price zł/l', unit);
    type('Drop fee per stop (PLN gross)', fee);
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(sendButton().disabled).toBe(true);
    fireEvent.click(sendButton());
    await settle(fake);
    expect(fake.callsOf('cluster_offer_create')).toHaveLength(0);
  });

  it('prices a solid commodity per tonne', async () => {
    const cluster = { ...PROPANE_CLUSTER, commodity: 'PELLET', packaging: 'BAGGED', quantity_unit: 'kg', stops: [
      { request_id: 1, quantity: 1000, needs_hds_unloading: false, needs_pallet_jack: false },
      { request_id: 2, quantity: 2000, needs_hds_unloading: false, needs_pallet_jack: false },
    ] };
    await mount({ id: 201 }, { cluster_get: () => cluster });
    type('Gross price zł/t', '1200');
    expect(total()).toBe('Gross total (all stops): 3600.00 PLN');
  });
});

describe('comparison panel', () => {
  const badge = (key: string) => document.querySelector(`[data-badge="${key}"]`)!.textContent;
  // One degree of latitude is 6371 × π / 180 km; the request sits at 50.2.
  const baseKmSouth = (km: number) => 50.2 - km / ((6371 * Math.PI) / 180);

  it.each([
    ['a base 15.0 km away', { base_latitude: baseKmSouth(14.99999), base_longitude: 19.93658 }, 'from your base ~15.0 km', 'badge likely'],
    ['a base 15.04 km away', { base_latitude: baseKmSouth(15.04), base_longitude: 19.93658 }, 'from your base ~15.0 km (over 15 km)', 'not this badge yet'],
    ['no base', { base_latitude: null, base_longitude: null }, 'set your base in Settings to see distance', 'not this badge yet'],
  ])('local badge with %s', async (_name, base, status, mark) => {
    await mount({}, { settings_get: () => ({ ...settings('en'), ...base }) });
    expect(badge('fair.local')).toBe(`Local provider${mark}Base within 15 km of the job (server Haversine). · ${status}`);
  });

  it.each([
    ['Stripe finished', () => ({ stripe_onboarding_completed: true }), 'badge likelyCompleted Stripe Connect onboarding / verification. · Stripe ready'],
    ['Stripe not finished', () => ({ stripe_onboarding_completed: false }), 'not this badge yetCompleted Stripe Connect onboarding / verification. · finish Stripe in the mobile app'],
    ['preferences failing', () => {
      throw 'x';
    }, 'not this badge yetCompleted Stripe Connect onboarding / verification. · finish Stripe in the mobile app'],
  ])('partner badge: %s', async (_name, prefs, text) => {
    await mount({}, { payment_preferences_get: prefs });
    expect(badge('fair.partner')).toBe(`Verified partner${text}`);
  });

  it('with the settings failing shows no distance and no partner state', async () => {
    // the page's own language read fails too: the panel reads Polish
    await mount({}, {
      settings_get: () => {
        throw 'x';
      },
    });
    expect(badge('fair.local')).toContain('ustaw bazę w Ustawieniach, żeby zobaczyć dystans');
    expect(badge('fair.partner')).toBe(
      'Gwarantowany Partnerna razie bez tej odznakiDokończony onboarding Stripe Connect / weryfikacja.',
    );
    expect(badge('fair.fastest')).toBe(
      'Najwcześniejszy terminWśród oczekujących ofert wygrywa najwcześniejszy dzień realizacji (remis = wszyscy z tym dniem).',
    );
  });
});
