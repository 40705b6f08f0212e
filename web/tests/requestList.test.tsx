import { fireEvent, render, screen, within } from '@testing-library/preact';
import { options } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RequestListProps } from '../src/frame/screens';
import { I18nProvider } from '../src/i18n';
import { createdAtText, LIST_PAGE, RequestListView } from '../src/screens/RequestListView';
import { deferred, installFakeBridge, type Deferred, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { DeliveryClusterSummary, ServiceRequestShort } from '../src/types';
import { PROPANE_CLUSTER, SAMPLE_LIST, shortRequest } from './fixtures';
import { settings, settle, SIGNED_IN } from './helpers';

let fake: FakeBridge;
let opened: number[];
let navigated: string[];

beforeEach(() => {
  fake = installFakeBridge({
    settings_get: () => settings('en'),
    requests_list: () => SAMPLE_LIST,
    online_get: () => true,
    online_sync: () => true,
    ws_status: () => ({ status: 'connected', retry_in_s: null }),
  });
  opened = [];
  navigated = [];
});
afterEach(() => fake.uninstall());

function props(over: Partial<RequestListProps> = {}): RequestListProps {
  return {
    auth: SIGNED_IN,
    refreshToken: 0,
    onOpen: (id) => opened.push(id),
    onHistory: () => navigated.push('history'),
    onRouteSlots: () => navigated.push('route_slots'),
    onSettings: () => navigated.push('settings'),
    onLogout: () => navigated.push('logout'),
    onToast: (text) => navigated.push(`toast ${text}`),
    ...over,
  };
}

async function mount(over: Partial<RequestListProps> = {}, handlers: Record<string, FakeHandler> = {}) {
  for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
  const view = render(
    <I18nProvider>
      <RequestListView {...props(over)} />
    </I18nProvider>,
  );
  await settle(fake);
  return view;
}

const cards = () => [...document.querySelectorAll<HTMLButtonElement>('[data-card]')];
const cardTexts = () => cards().map((c) => `${c.dataset.card}: ${c.textContent}`);
const switchButton = () => document.querySelector<HTMLButtonElement>('[data-online]')!;
const banner = () => screen.queryByText('You are offline — you will not receive notifications about new requests.');
const errorLine = () => document.querySelector('main p.text-\\[var\\(--danger\\)\\]')?.textContent ?? null;

describe('new-jobs list: cards', () => {
  it('shows a cluster card where its first member stands, then the solo card', async () => {
    await mount();
    const when = new Date('2026-03-05T09:30:00Z').toLocaleString('en-GB');
    expect(cardTexts()).toEqual([
      'cluster: Propane · Bulk / tanker' + 'Shared route · 2 stops · 1500 l · Kraków' + 'New stop',
      'solo: Boiler service #101' +
        `8.3 km · ${when} · referred client` +
        'Kocioł gaśnie po kilku minutach, proszę o pilny kontakt.',
    ]);
    expect(cards()[1].querySelector('.line-clamp-2')).toBeTruthy();
  });

  it('opens the first member of a cluster and the request of a solo card', async () => {
    await mount();
    fireEvent.click(cards()[0]);
    fireEvent.click(cards()[1]);
    expect(opened).toEqual([201, 101]);
  });

  it.each([
    // what differs from a plain request, the meta line, the chips
    ['no distance: coordinates with three decimals', { distance: null, latitude: 50.0616, longitude: 19.9366 }, '50.062, 19.937', []],
    ['distance rounds to one decimal', { distance: 0.05 }, '0.1 km', []],
    ['offered', { already_offered: true }, '12.3 km', ['Offer submitted']],
    [
      'route slot with both labels',
      { route_slot: { id: 4, origin_label: 'Kraków', dest_label: 'Tarnów' } },
      '12.3 km',
      ['Slot #4 · Kraków → Tarnów'],
    ],
    ['route slot with one label', { route_slot: { id: 4, origin_label: 'Kraków', dest_label: null } }, '12.3 km', ['Slot #4']],
    ['route slot id only', { route_slot_id: 9 }, '12.3 km', ['Slot #9']],
  ] as Array<[string, Partial<ServiceRequestShort>, string, string[]]>)('solo card, %s', async (_name, over, meta, chips) => {
    await mount({}, { requests_list: () => [shortRequest({ id: 5, ...over })] });
    const card = cards()[0];
    expect(card.querySelector('.text-\\[var\\(--muted\\)\\].mt-1')?.textContent).toBe(meta);
    expect([...card.querySelectorAll('.rounded-full')].map((c) => c.textContent)).toEqual(chips);
  });

  it.each([
    ['all members offered', [true, true], { stop_count: 2 }, 'Shared route · 2 stops · 1.5 t', 'Offer submitted'],
    ['no stop count: the number of members', [false, false], { stop_count: null }, 'Shared route · 2 stops · 1.5 t', null],
    ['no quantity: a dash', [false], { total_quantity: null, stop_count: 4 }, 'Shared route · 4 stops · —', null],
  ] as const)('cluster card, %s', async (_name, offered, over, meta, chip) => {
    const base: DeliveryClusterSummary = {
      id: 3,
      commodity: 'PELLET_OAK',
      packaging: 'BAGGED_15KG',
      stop_count: null,
      total_quantity: 1500,
      quantity_unit: 'kg',
      locality: '',
      stops: [],
    };
    const cluster: DeliveryClusterSummary = { ...base, ...over };
    const items = offered.map((o, i) => shortRequest({ id: 30 + i, cluster, already_offered: o }));
    await mount({}, { requests_list: () => items });
    expect(cards()).toHaveLength(1);
    const card = cards()[0];
    expect(card.querySelector('.font-semibold')?.textContent).toBe('Pellet · Bags');
    expect(card.querySelector('.mt-1')?.textContent).toBe(meta);
    expect(card.querySelector('.rounded-full')?.textContent ?? null).toBe(chip);
  });

  it('shows marketplace text as text, never as markup', async () => {
    const description = '<img src=x onerror="window.__pwned=1"><b>Pilne</b>';
    await mount({}, { requests_list: () => [shortRequest({ id: 8, description })] });
    expect(screen.getByText(description)).toBeTruthy();
    expect(document.querySelector('main img, main b')).toBeNull();
  });
});

describe('new-jobs list: a long list a page at a time', () => {
  const solos = (n: number, from = 1) => Array.from({ length: n }, (_, i) => shortRequest({ id: from + i }));
  const cardIds = () => cards().map((c) => Number(c.querySelector('.font-semibold span')?.textContent?.slice(1)));
  const more = () => document.querySelector<HTMLButtonElement>('[data-more]');
  // Looked for in the header only: a role query weighs every button's name, and among
  // hundreds of cards that costs jsdom a second each time.
  const refresh = () => within(document.querySelector<HTMLElement>('header nav')!).getByRole('button', { name: 'Refresh' });
  // One cluster of five whose members lie far apart: it is one card, where its first member stands.
  const cluster: DeliveryClusterSummary = { ...PROPANE_CLUSTER, id: 900, stops: [] };
  const spread = (n: number) => {
    const list = solos(n);
    for (const at of [0, 40, 90, n - 1, n]) list.splice(at, 0, shortRequest({ id: 5000 + at, cluster }));
    return list;
  };

  it.each([
    // name, reply, cards shown, the button's text (null: no button)
    ['an empty list', [], 0, null],
    ['exactly one page', solos(LIST_PAGE), LIST_PAGE, null],
    ['one card more than a page', solos(LIST_PAGE + 1), LIST_PAGE, 'Show more (1 left)'],
    ['clusters count as one card each', spread(LIST_PAGE), LIST_PAGE, 'Show more (1 left)'],
    ['a cluster ends the page exactly', spread(LIST_PAGE - 1), LIST_PAGE, null],
    ['a thousand requests', solos(1000), LIST_PAGE, `Show more (${1000 - LIST_PAGE} left)`],
  ] as const)('%s', async (_name, reply, shown, button) => {
    await mount({}, { requests_list: () => reply });
    expect(cards()).toHaveLength(shown);
    expect(more()?.textContent ?? null).toBe(button);
  });

  it('the cards shown first are the first of the list, a cluster where its first member stands', async () => {
    await mount({}, { requests_list: () => spread(LIST_PAGE) });
    expect(cards()[0].dataset.card).toBe('cluster');
    expect(cardIds().slice(1)).toEqual(solos(LIST_PAGE - 1).map((r) => r.id));
  });

  it('each press shows the next page in order until none is left', async () => {
    const reply = solos(2 * LIST_PAGE + 50);
    await mount({}, { requests_list: () => reply });
    fireEvent.click(more()!);
    await settle(fake);
    expect(cardIds()).toEqual(reply.slice(0, 2 * LIST_PAGE).map((r) => r.id));
    expect(more()?.textContent).toBe('Show more (50 left)');
    fireEvent.click(more()!);
    await settle(fake);
    expect(cardIds()).toEqual(reply.map((r) => r.id));
    expect(more()).toBeNull();
    expect(fake.callsOf('requests_list')).toHaveLength(1);
  });

  it('the last press hands the focus to the first card it showed, not to the page body', async () => {
    await mount({}, { requests_list: () => solos(2 * LIST_PAGE + 50) });
    more()!.focus();
    fireEvent.click(more()!);
    await settle(fake);
    expect(document.activeElement).toBe(more()); // the button stays for the next page
    fireEvent.click(more()!);
    await settle(fake);
    expect(more()).toBeNull();
    expect(document.activeElement).toBe(cards()[2 * LIST_PAGE]);
  });

  it('a refresh keeps the pages opened; a shorter list leaves no button', async () => {
    let reply = solos(3 * LIST_PAGE);
    await mount({}, { requests_list: () => reply });
    fireEvent.click(more()!);
    await settle(fake);
    reply = solos(3 * LIST_PAGE, 10000);
    fireEvent.click(refresh());
    await settle(fake);
    expect(cardIds()).toEqual(reply.slice(0, 2 * LIST_PAGE).map((r) => r.id));
    reply = solos(LIST_PAGE + 20);
    fireEvent.click(refresh());
    await settle(fake);
    expect(cards()).toHaveLength(LIST_PAGE + 20);
    expect(more()).toBeNull();
  });

  it('names what is left in Polish', async () => {
    await mount({}, { settings_get: () => settings('pl'), requests_list: () => solos(LIST_PAGE + 7) });
    expect(more()?.textContent).toBe('Pokaż więcej (pozostało 7)');
  });
});

describe('creation time', () => {
  it.each([
    ['2026-03-05T09:30:00Z', 'pl-PL'],
    ['2026-03-05T09:30:00Z', 'en-GB'],
    ['2026-12-31T23:59:59.999+01:00', 'pl-PL'],
    ['2026-07-01T00:00:00Z', 'en-GB'],
  ])('%s in %s reads as the locale writes a date and time', (iso, locale) => {
    expect(createdAtText(iso, locale)).toBe(new Date(iso).toLocaleString(locale));
  });

  it('leaves out a time it cannot read', () => {
    expect(createdAtText('wczoraj', 'pl-PL')).toBeNull();
  });
});

describe('new-jobs list: header and loading', () => {
  it('shows the name, the feed state and the online switch from the first load', async () => {
    await mount();
    expect(screen.getByText('Jan Kowalski')).toBeTruthy();
    expect(screen.getByText('● Connected').className).toContain('text-[var(--ok)]');
    expect(switchButton().textContent).toBe('Online');
    expect(switchButton().className).toContain('text-[var(--ok)]');
    expect(banner()).toBeNull();
    expect(fake.callsOf('online_sync')).toHaveLength(1);
  });

  it.each([
    [{ display_name: '', email: 'firma@example.test' }, 'firma@example.test'],
    [{ display_name: null, email: null }, 'Provider'],
  ])('falls back from the display name: %j → %s', async (over, name) => {
    await mount({ auth: { ...SIGNED_IN, ...over } });
    expect(screen.getByText(name)).toBeTruthy();
  });

  it('shows offline and the banner before the first answer, and "Loading…" without "empty"', async () => {
    const held = deferred<ServiceRequestShort[]>();
    fake.on('requests_list', () => held.promise);
    fake.on('online_sync', () => deferred().promise);
    await mount();
    expect(switchButton().textContent).toBe('Offline');
    expect(banner()).toBeTruthy();
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(screen.queryByText('No new jobs in your radius.')).toBeNull();
    held.resolve([]);
    await settle(fake);
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(screen.getByText('No new jobs in your radius.')).toBeTruthy();
  });

  it.each([
    ['connecting', '↻ Connecting', 'text-[var(--accent)]'],
    ['disconnected', '✕ Disconnected', 'text-[var(--danger)]'],
    ['something else', '✕ Disconnected', 'text-[var(--danger)]'],
  ])('feed state %s reads %s', async (status, text, colour) => {
    await mount({}, { ws_status: () => ({ status, retry_in_s: null }) });
    expect(screen.getByText(text).className).toContain(colour);
  });

  it('follows "ws:status" while open, and stops listening when closed', async () => {
    const view = await mount();
    expect(fake.activeListeners('ws:status')).toBe(1);
    fake.emit('ws:status', { status: 'disconnected', retry_in_s: 4 });
    await settle(fake);
    expect(screen.getByText('✕ Disconnected')).toBeTruthy();
    fake.emit('ws:status', { status: 'connecting', retry_in_s: null });
    await settle(fake);
    expect(screen.getByText('↻ Connecting')).toBeTruthy();
    view.unmount();
    await settle(fake);
    expect(fake.activeListeners('ws:status')).toBe(0);
  });

  it('a failed first load shows only its text; a later failure keeps the cards', async () => {
    const noBase = 'Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).';
    let fail = true;
    fake.on('requests_list', () => {
      if (fail) throw noBase;
      return SAMPLE_LIST;
    });
    const view = await mount();
    expect(errorLine()).toBe(noBase);
    expect(screen.queryByText('No new jobs in your radius.')).toBeNull();
    expect(cards()).toHaveLength(0);

    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle(fake);
    expect(errorLine()).toBeNull();
    expect(cards()).toHaveLength(2);

    // a failure of any of the three keeps the earlier cards, switch and state
    fake.on('online_get', () => {
      throw 'Brak połączenia z serwerem';
    });
    fake.on('ws_status', () => ({ status: 'disconnected' }));
    view.rerender(
      <I18nProvider>
        <RequestListView {...props({ refreshToken: 1 })} />
      </I18nProvider>,
    );
    await settle(fake);
    expect(errorLine()).toBe('Brak połączenia z serwerem');
    expect(cards()).toHaveLength(2);
    expect(switchButton().textContent).toBe('Online');
    expect(screen.getByText('● Connected')).toBeTruthy();
    expect(fake.callsOf('requests_list')).toHaveLength(3);
    // the refresh counter does not sync the online state again
    expect(fake.callsOf('online_sync')).toHaveLength(1);
  });

  it('the header buttons lead to the other screens', async () => {
    await mount();
    for (const name of ['My jobs', 'Route slots', 'Settings', 'Log out']) {
      fireEvent.click(screen.getByRole('button', { name }));
    }
    expect(navigated).toEqual(['history', 'route_slots', 'settings', 'logout']);
  });
});

describe('new-jobs list: a burst of refreshes', () => {
  const solos = (n: number, from: number) => Array.from({ length: n }, (_, i) => shortRequest({ id: from + i }));
  const firstId = () => Number(cards()[0]?.querySelector('.font-semibold span')?.textContent?.slice(1));
  let replies: Array<Deferred<ServiceRequestShort[]>>;

  beforeEach(() => {
    // Every "requests_list" waits until the test answers it.
    replies = [];
    fake.on('requests_list', () => {
      const reply = deferred<ServiceRequestShort[]>();
      replies.push(reply);
      return reply.promise;
    });
  });

  async function answer(n: number, list: ServiceRequestShort[]) {
    replies[n].resolve(list);
    await settle(fake);
  }

  function rerender(view: Awaited<ReturnType<typeof mount>>, refreshToken: number) {
    view.rerender(
      <I18nProvider>
        <RequestListView {...props({ refreshToken })} />
      </I18nProvider>,
    );
  }

  it('counter changes during a load give exactly one more load after it, which shows the latest list', async () => {
    const view = await mount();
    for (let token = 1; token <= 20; token += 1) {
      rerender(view, token);
      await settle(fake);
    }
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle(fake);
    expect(fake.callsOf('requests_list')).toHaveLength(1);

    await answer(0, solos(3, 100));
    expect(fake.callsOf('requests_list')).toHaveLength(2);
    expect(firstId()).toBe(100);
    expect(screen.getByText('Loading…')).toBeTruthy();

    // a change during the second load: one more after it
    rerender(view, 21);
    await settle(fake);
    await answer(1, solos(3, 200));
    expect(fake.callsOf('requests_list')).toHaveLength(3);
    await answer(2, solos(3, 300));
    expect(fake.callsOf('requests_list')).toHaveLength(3);
    expect(firstId()).toBe(300);
    expect(screen.queryByText('Loading…')).toBeNull();

    // once all is quiet, the next change loads at once
    rerender(view, 22);
    await settle(fake);
    expect(fake.callsOf('requests_list')).toHaveLength(4);
  });

  it('counter changes while the list is unchanged build no card again', async () => {
    const view = await mount();
    await answer(0, solos(LIST_PAGE + 5, 100));
    expect(cards()).toHaveLength(LIST_PAGE);
    // every card is a button carrying data-card: count those built
    let built = 0;
    const previous = options.vnode;
    options.vnode = (vnode) => {
      if ((vnode.props as Record<string, unknown> | null)?.['data-card']) built += 1;
      previous?.(vnode);
    };
    try {
      for (let token = 1; token <= 20; token += 1) {
        rerender(view, token);
        await settle(fake);
      }
    } finally {
      options.vnode = previous;
    }
    expect(fake.callsOf('requests_list')).toHaveLength(2);
    expect(built).toBe(0);
    expect(firstId()).toBe(100);
  });

  it('a load still owed when the screen closes is not started', async () => {
    const view = await mount();
    rerender(view, 1);
    await settle(fake);
    view.unmount();
    await answer(0, solos(3, 100));
    expect(fake.callsOf('requests_list')).toHaveLength(1);
  });
});

describe('new-jobs list: online switch', () => {
  it('sends the opposite of what it shows, then shows what the server confirmed', async () => {
    fake.on('online_get', () => false);
    fake.on('online_sync', () => false);
    fake.on('online_set', () => false); // the server may keep the provider offline
    await mount();
    expect(switchButton().textContent).toBe('Offline');
    const held = deferred<boolean>();
    fake.on('online_set', () => held.promise);
    fireEvent.click(switchButton());
    await settle(fake);
    expect(switchButton().disabled).toBe(true);
    held.resolve(true);
    await settle(fake);
    expect(fake.callsOf('online_set').map((c) => c.args)).toEqual([{ online: true }]);
    expect(switchButton().textContent).toBe('Online');
    expect(switchButton().disabled).toBe(false);
    expect(banner()).toBeNull();
    // the feed state is read again after the switch
    expect(fake.callsOf('ws_status')).toHaveLength(2);
  });

  it('a failed press keeps the state and shows the failure', async () => {
    fake.on('online_set', () => {
      throw 'Serwer niedostępny';
    });
    await mount();
    fireEvent.click(switchButton());
    await settle(fake);
    expect(switchButton().textContent).toBe('Online');
    expect(errorLine()).toBe('Serwer niedostępny');
    expect(switchButton().disabled).toBe(false);
  });

  it('after a failed load, a failed press shows its own failure', async () => {
    await mount({}, {
      requests_list: () => {
        throw 'Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).';
      },
      online_set: () => {
        throw 'Serwer niedostępny';
      },
    });
    expect(errorLine()).toBe('Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).');
    fireEvent.click(switchButton());
    await settle(fake);
    expect(errorLine()).toBe('Serwer niedostępny');
  });

  it('the mount-time sync sets the switch; its failure shows nothing', async () => {
    fake.on('online_get', () => false);
    fake.on('online_sync', () => {
      throw 'sync failed';
    });
    await mount();
    expect(switchButton().textContent).toBe('Offline');
    expect(errorLine()).toBeNull();
  });
});
