import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ExportCsvDialog } from '../src/components/ExportCsvDialog';
import { I18nProvider, tFor } from '../src/i18n';
import { exportMessage, filterOrders, localDayBack } from '../src/lib/history';
import { HistoryView } from '../src/screens/HistoryView';
import { deferred, installFakeBridge, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { ExportOrdersCsvResult, HistoryOrder } from '../src/types';
import { settings, settle } from './helpers';

function order(over: Partial<HistoryOrder> & { id: number }): HistoryOrder {
  return {
    emergency_type: 'boilerService',
    emergency_status: 'IN_PROGRESS',
    description: null,
    latitude: null,
    longitude: null,
    created_at: '2026-03-05T10:00:00Z',
    updated_at: null,
    customer_city: null,
    customer_name: null,
    assigned_driver_label: null,
    assigned_driver_inactive: false,
    ...over,
  };
}

// Thursday 5 March 2026, 23:30 UTC: already Friday the 6th in Warsaw.
const NOW = new Date('2026-03-05T23:30:00Z');

let fake: FakeBridge;
let events: string[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  fake = installFakeBridge({ settings_get: () => settings('en') });
  events = [];
});
afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

async function mountHistory(orders: HistoryOrder[] | FakeHandler, refreshToken = 0) {
  fake.on('orders_history', typeof orders === 'function' ? orders : () => orders);
  const ui = (token: number) => (
    <I18nProvider>
      <HistoryView
        refreshToken={token}
        onBack={() => events.push('back')}
        onOpen={(id) => events.push(`open ${id}`)}
        onToast={(text) => events.push(`toast ${text}`)}
      />
    </I18nProvider>
  );
  const view = render(ui(refreshToken));
  await settle(fake);
  return { ...view, rerenderWith: (token: number) => view.rerender(ui(token)) };
}

const rowIds = () => [...document.querySelectorAll('[data-order]')].map((r) => Number(r.getAttribute('data-order')));
const count = () => document.querySelector('[data-count]')!.textContent;
const box = (name: string) => screen.getAllByLabelText(name)[0] as HTMLInputElement;

describe('local days', () => {
  it('the range ends on the local today and starts 30 local days back', () => {
    // In Warsaw the UTC date would still be the 5th; the provider's today is the 6th.
    expect(localDayBack(0)).toBe(process.env.TZ === 'UTC' ? '2026-03-05' : '2026-03-06');
    expect(localDayBack(30)).toBe(process.env.TZ === 'UTC' ? '2026-02-03' : '2026-02-04');
  });
});

describe('history filter', () => {
  const orders = [
    order({ id: 1, created_at: '2026-03-05T23:30:00+01:00', emergency_status: 'completed' }),
    order({ id: 2, created_at: '2026-02-03T08:00:00Z', emergency_status: null }),
    order({ id: 3, created_at: '2026-03-06', emergency_status: 'PENDING' }),
    order({ id: 4, created_at: '2026-03' }),
    order({ id: 5, created_at: null }),
    order({ id: 6, created_at: '2026-03-01T00:00:00Z', emergency_status: 'COMPLETED' }),
  ];
  it.each([
    { name: 'whole range, both kinds', from: '2026-02-01', to: '2026-03-31', c: true, o: true, ids: [1, 2, 3, 6] },
    { name: 'the date is the prefix, whatever the offset', from: '2026-03-05', to: '2026-03-05', c: true, o: true, ids: [1] },
    { name: 'completed only, lower case included', from: '2026-01-01', to: '2026-12-31', c: true, o: false, ids: [1, 6] },
    { name: 'not completed only, no status included', from: '2026-01-01', to: '2026-12-31', c: false, o: true, ids: [2, 3] },
    { name: 'neither box', from: '2026-01-01', to: '2026-12-31', c: false, o: false, ids: [] },
    { name: 'both ends included', from: '2026-02-03', to: '2026-03-01', c: true, o: true, ids: [2, 6] },
  ])('$name', ({ from, to, c, o, ids }) => {
    expect(filterOrders(orders, { from, to, showCompleted: c, showOpen: o }).map((x) => x.id)).toEqual(ids);
  });
});

describe('export message', () => {
  const t = tFor('en');
  it.each<[string, ExportOrdersCsvResult, string]>([
    ['nothing written', { files: ['/a.csv', '/b.csv'], completed_count: 0, open_count: 0 }, 'No orders in the selected range — empty CSV files were written.'],
    ['two files', { files: ['/a.csv', '/b.csv'], completed_count: 3, open_count: 0 }, 'Saved 2 file(s): completed 3, open 0.'],
  ])('%s', (_n, result, text) => expect(exportMessage(t, result)).toBe(text));
});

describe('My jobs', () => {
  it('opens with the local range, both boxes ticked and the loading text until the reply', async () => {
    const held = deferred<HistoryOrder[]>();
    await mountHistory(() => held.promise);
    expect(screen.getByText('Loading history…')).toBeTruthy();
    expect(box('Completed').checked).toBe(true);
    expect(box('Not completed').checked).toBe(true);
    held.resolve([order({ id: 9, created_at: localDayBack(0) + 'T00:10:00+01:00' })]);
    await settle(fake);
    // An order of the local today is listed by default.
    expect(rowIds()).toEqual([9]);
    expect(screen.queryByText('Loading history…')).toBeNull();
  });

  it('rows: title, meta line in the page locale, driver part and status pill', async () => {
    await mountHistory([
      order({
        id: 11,
        created_at: '2026-03-05T09:30:00Z',
        customer_city: 'Kraków',
        customer_name: 'Anna',
        assigned_driver_label: 'Adam',
        assigned_driver_inactive: true,
        emergency_status: 'completed',
        description: 'Opis',
      }),
      order({ id: 12, emergency_status: null, assigned_driver_label: '', assigned_driver_inactive: true }),
    ]);
    const rows = document.querySelectorAll('[data-order]');
    const when = new Intl.DateTimeFormat('en-GB', {
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
    }).format(new Date('2026-03-05T09:30:00Z'));
    expect(rows[0].textContent).toContain(`${when} · Kraków · Anna · Driver: Adam · link inactive`);
    expect(rows[0].querySelector('[data-status]')!.getAttribute('data-status')).toBe('completed');
    expect(rows[1].textContent).not.toContain('Driver');
    expect(rows[1].querySelector('[data-status]')!.className).toContain('text-[var(--primary)]');
    fireEvent.click(rows[0]);
    expect(events).toEqual(['open 11']);
  });

  it('unticking both boxes shows the empty text and a count of 0', async () => {
    await mountHistory([order({ id: 1 }), order({ id: 2, emergency_status: 'COMPLETED' })]);
    expect(count()).toBe('Showing: 2');
    fireEvent.click(box('Completed'));
    expect(count()).toBe('Showing: 1');
    fireEvent.click(box('Not completed'));
    expect(count()).toBe('Showing: 0');
    expect(screen.getByText('No jobs in the selected range.')).toBeTruthy();
  });

  it('a failed reload keeps the rows under the failure text; the refresh counter reloads', async () => {
    let fail = false;
    const view = await mountHistory(() => {
      if (fail) throw 'Brak połączenia z serwerem.';
      return [order({ id: 1 })];
    });
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle(fake);
    expect(document.querySelector('[data-error]')!.textContent).toBe('Brak połączenia z serwerem.');
    expect(rowIds()).toEqual([1]);
    fail = false;
    view.rerenderWith(1);
    await settle(fake);
    expect(document.querySelector('[data-error]')).toBeNull();
    expect(fake.callsOf('orders_history')).toHaveLength(3);
  });
});

describe('export dialog', () => {
  let outcome: string[];
  async function mountDialog(handlers: Record<string, FakeHandler> = {}) {
    for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
    outcome = [];
    const view = render(
      <I18nProvider>
        <ExportCsvDialog
          open
          onClose={() => outcome.push('close')}
          onDone={(r) => outcome.push(`done ${r.files.length}`)}
          onError={(text) => outcome.push(`error ${text}`)}
        />
      </I18nProvider>,
    );
    await settle(fake);
    return view;
  }
  const main = () => screen.getByRole('button', { name: /Choose folder and export|Exporting…/ });

  it('refuses no status before the folder picker opens', async () => {
    await mountDialog();
    fireEvent.click(box('Completed'));
    fireEvent.click(box('Not completed'));
    fireEvent.click(main());
    await settle(fake);
    expect(outcome).toEqual(['error Select at least one status.']);
    expect(fake.callsOf('plugin:dialog|open')).toHaveLength(0);
  });

  it.each([
    ['a folder: exports the local range, reports and closes', '/tmp/out', ['done 2', 'close'], 1],
    ['cancelled: nothing said, still open', null, [], 0],
    ['a list is not a folder', ['/a', '/b'], [], 0],
  ])('picker answers %s', async (_n, picked, expected, exports) => {
    await mountDialog({
      'plugin:dialog|open': () => picked,
      export_orders_csv: () => ({ files: ['/tmp/out/a.csv', '/tmp/out/b.csv'], completed_count: 1, open_count: 2 }),
    });
    fireEvent.click(main());
    await settle(fake);
    expect(fake.callsOf('plugin:dialog|open')[0].args).toEqual({
      options: { directory: true, multiple: false, title: 'Choose destination folder' },
    });
    expect(outcome).toEqual(expected);
    const calls = fake.callsOf('export_orders_csv');
    expect(calls).toHaveLength(exports);
    if (exports) {
      expect(calls[0].args).toEqual({
        options: {
          directory: '/tmp/out',
          date_from: localDayBack(30),
          date_to: localDayBack(0),
          include_completed: true,
          include_open: true,
        },
      });
    }
    expect(main().textContent).toBe('Choose folder and export');
  });

  it('a failed export reports the core text and keeps the dialog', async () => {
    await mountDialog({
      'plugin:dialog|open': () => '/etc/passwd',
      export_orders_csv: () => {
        throw 'Selected path is not a directory.';
      },
    });
    fireEvent.click(main());
    await settle(fake);
    expect(outcome).toEqual(['error Selected path is not a directory.']);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('a click outside the panel closes even while busy; the result is still reported', async () => {
    const held = deferred<ExportOrdersCsvResult>();
    await mountDialog({ 'plugin:dialog|open': () => '/tmp/out', export_orders_csv: () => held.promise });
    fireEvent.click(main());
    await settle(fake);
    expect(main().textContent).toBe('Exporting…');
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('dialog'));
    expect(outcome).toEqual(['close']);
    held.resolve({ files: [], completed_count: 0, open_count: 0 });
    await settle(fake);
    expect(outcome).toEqual(['close', 'done 0', 'close']);
  });
});

describe('My jobs with the export', () => {
  it('a done export is a toast; a failure is the error line and a toast', async () => {
    await mountHistory([]);
    fake.on('plugin:dialog|open', () => '/tmp/out');
    fake.on('export_orders_csv', () => ({ files: ['/tmp/out/a.csv'], completed_count: 0, open_count: 0 }));
    fireEvent.click(screen.getByRole('button', { name: 'Export CSV' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder and export' }));
    await settle(fake);
    expect(events).toEqual(['toast No orders in the selected range — empty CSV files were written.']);
    expect(screen.queryByRole('dialog')).toBeNull();
    fake.on('export_orders_csv', () => {
      throw 'Write failed: disk full';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Export CSV' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder and export' }));
    await settle(fake);
    expect(events.at(-1)).toBe('toast Write failed: disk full');
    expect(document.querySelector('[data-error]')!.textContent).toBe('Write failed: disk full');
    expect(screen.queryByText('No jobs in the selected range.')).toBeNull();
  });
});

describe('marketplace texts', () => {
  it('are shown as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><b>x</b>';
    await mountHistory([
      order({ id: 1, description: evil, customer_city: evil, customer_name: evil, assigned_driver_label: evil, emergency_type: evil, emergency_status: evil }),
    ]);
    const row = document.querySelector('[data-order="1"]')!;
    expect(row.querySelector('img, b')).toBeNull();
    expect(row.textContent).toContain(evil);
  });
});
