import { describe, expect, it } from 'vitest';
import { tFor } from '../src/i18n';
import {
  clusterTotal,
  fulfillmentAt,
  haversineKm,
  isUnreadableAmount,
  money,
  parseAmount,
  quoteProblem,
  UNREADABLE_ENTRY,
  singleTotal,
} from '../src/lib/quote';
import { clusterOfferState, formatQuantity, groupByCluster, routeSlotChip } from '../src/lib/requestList';
import type { ClusterStop, DeliveryClusterSummary } from '../src/types';
import { shortRequest } from './fixtures';

const en = tFor('en');

describe('formatQuantity', () => {
  it.each([
    // value, unit, shown
    [999, 'kg', '999 kg'],
    [1000, 'kg', '1.0 t'],
    [1250, 'kg', '1.3 t'],
    [1500, 'kg', '1.5 t'],
    [9960, 'kg', '10.0 t'], // one decimal: below ten tonnes before rounding
    [9949, 'kg', '9.9 t'],
    [10000, 'kg', '10 t'],
    [12345, 'kg', '12 t'],
    [12500, 'kg', '13 t'], // an exact half goes up
    [800, 'kg', '800 kg'],
    [999.5, 'kg', '1000 kg'], // below one tonne, rounded as kilograms
    [0, 'kg', '0 kg'],
    [1234.5, 'l', '1235 l'],
    [1234.4, 'l', '1234 l'],
    [0.5, 'l', '1 l'],
    [1500, null, '1.5 t'], // no unit counts as kilograms
    [1500, 'L', '1.5 t'], // only exactly "l" is litres
    [null, 'l', '—'],
    [undefined, 'kg', '—'],
  ])('%s %s → %s', (value, unit, shown) => {
    expect(formatQuantity(value as number | null | undefined, unit as string | null)).toBe(shown);
  });
});

describe('groupByCluster', () => {
  const c = (id: number) => ({ id, commodity: 'PELLET', packaging: 'BAGGED', stop_count: null, total_quantity: null, quantity_unit: 'kg', locality: null, stops: [] });

  it('puts a cluster where its first member stands and keeps the list order', () => {
    const items = [
      shortRequest({ id: 1, cluster: c(9) }),
      shortRequest({ id: 2 }),
      shortRequest({ id: 3, cluster: c(9) }),
      shortRequest({ id: 4, cluster: c(0) }), // cluster id 0 stands alone
      shortRequest({ id: 5, cluster: c(8) }),
    ];
    const cards = groupByCluster(items).map((e) =>
      e.kind === 'solo' ? `solo ${e.request.id}` : `cluster ${e.clusterId}: ${e.members.map((m) => m.id).join(',')}`,
    );
    expect(cards).toEqual(['cluster 9: 1,3', 'solo 2', 'solo 4', 'cluster 8: 5']);
  });

  it('gives no cards for no items', () => {
    expect(groupByCluster([])).toEqual([]);
  });

  it.each([
    // already_offered of the members, chip
    [[true, true], 'offered'],
    [[true, false], 'newStop'],
    [[false, false], 'none'],
  ] as const)('members offered %j → %s', (offered, chip) => {
    expect(clusterOfferState(offered.map((o, i) => shortRequest({ id: i, already_offered: o })))).toBe(chip);
  });
});

describe('routeSlotChip', () => {
  it.each([
    [{ id: 4, origin_label: 'Kraków', dest_label: 'Tarnów' }, null, 'Slot #4 · Kraków → Tarnów'],
    [{ id: 4, origin_label: 'Kraków', dest_label: null }, null, 'Slot #4'],
    [null, 12, 'Slot #12'],
    [null, 0, 'Slot #0'],
    [null, null, null],
  ])('slot %j, id %s → %s', (slot, id, chip) => {
    expect(routeSlotChip(en, slot, id)).toBe(chip);
  });
});

describe('amounts and totals', () => {
  it.each([
    // entry, the number read, refused as unreadable
    ['', null, false],
    ['   ', null, false],
    ['120.5', 120.5, false],
    [' 7 ', 7, false],
    ['-3', -3, false],
    ['0', 0, false],
    ['12.', 12, false],
    ['.5', 0.5, false],
    ['abc', null, true],
    ['12,50', null, true], // the Polish way of writing 12.50: refused, not guessed
    ['12,500', null, true], // the English way of writing 12500
    ['1 200', null, true],
    ['12.5.0', null, true],
    ['1e3', null, true],
    ['0x10', null, true],
    ['Infinity', null, true],
    ['12 zł', null, true],
    ['-', null, true],
    ['.', null, true],
    [UNREADABLE_ENTRY, null, true], // what a number field reports for an entry it cannot read
  ])('amount %j reads as %s (unreadable: %s)', (text, value, unreadable) => {
    expect(parseAmount(text)).toBe(value);
    expect(isUnreadableAmount(text)).toBe(unreadable);
  });

  it.each([
    // travel, service, shown total
    ['120.5', '', '120.50'],
    ['', '', '0.00'],
    ['100', '49.99', '149.99'],
    ['x', '10', '10.00'], // unreadable counts as 0
    ['0.1', '0.2', '0.30'],
  ])('single request: travel %j + service %j = %s', (travel, service, shown) => {
    expect(money(singleTotal(travel, service))).toBe(shown);
  });

  const stop = (quantity: number): ClusterStop => ({
    request_id: quantity,
    quantity,
    needs_hds_unloading: false,
    needs_pallet_jack: false,
  });
  const cluster = (over: Partial<DeliveryClusterSummary>): DeliveryClusterSummary => ({
    id: 1,
    commodity: 'PELLET',
    packaging: 'BAGGED',
    stop_count: null,
    total_quantity: null,
    quantity_unit: 'kg',
    locality: null,
    stops: [],
    ...over,
  });

  it.each([
    ['liquid, two stops', cluster({ commodity: 'PROPANE', stops: [stop(1000), stop(500)] }), '5.20', '50', '7900.00'],
    ['pellet per tonne', cluster({ stops: [stop(1000), stop(2000)] }), '1200', '0', '3600.00'],
    ['no stops, stop count 3', cluster({ total_quantity: 3000, stop_count: 3 }), '1000', '20', '3060.00'],
    ['no stops, no stop count: one drop', cluster({ total_quantity: 2000 }), '1000', '20', '2020.00'],
    ['stop count 0 counts one drop', cluster({ total_quantity: 1000, stop_count: 0 }), '100', '5', '105.00'],
    ['no quantity at all', cluster({}), '1000', '20', '20.00'],
    ['unit price empty: 0 despite a fee', cluster({ stops: [stop(1000)] }), '', '50', '0.00'],
    ['unit price 0: 0', cluster({ stops: [stop(1000)] }), '0', '50', '0.00'],
    ['fee empty counts 0', cluster({ commodity: 'HEAVY_OIL', stops: [stop(100)] }), '4', '', '400.00'],
  ])('cluster %s → %s', (_name, c, unit, fee, shown) => {
    expect(money(clusterTotal(c, unit, fee))).toBe(shown);
  });

  it.each([
    // value, two decimals: the stored double decides, a true half goes away from zero
    [1.005, '1.00'], // stored just below 1.005
    [1.125, '1.13'], // exactly representable half
    [2.675, '2.67'],
    [0.125, '0.13'],
    [7900, '7900.00'],
    [-0.001, '0.00'], // never "-0.00"
    [-1.125, '-1.13'],
  ])('money(%s) = %s', (value, shown) => {
    expect(money(value)).toBe(shown);
  });
});

describe('refused amounts', () => {
  it.each([
    [['10', '5'], undefined, null],
    [['', ''], undefined, null],
    [['-1', '5'], undefined, 'negative'],
    [['10', '-0.01'], undefined, 'negative'],
    [['0', '10'], '0', 'zeroUnitPrice'],
    [['0.00', ''], '0.00', 'zeroUnitPrice'],
    [['-5', '1'], '-5', 'negative'],
    [['', ''], '', null], // empty is not refused: the button stays disabled instead
    [['0', '0'], undefined, null], // a single request may be free of charge
    [['abc', '12,50'], undefined, 'unreadable'],
    [['', '12,50'], undefined, 'unreadable'],
    [['-5', 'abc'], undefined, 'unreadable'], // how to write it comes first
    [['4,80', ''], '4,80', 'unreadable'], // a cluster's unit price with a comma
    [['4.80', '3,5'], '4.80', 'unreadable'], // and its drop fee
    [[UNREADABLE_ENTRY, '5'], undefined, 'unreadable'],
    [['4.80', UNREADABLE_ENTRY], '4.80', 'unreadable'],
  ] as const)('amounts %j, unit price %j → %s', (amounts, unit, problem) => {
    expect(quoteProblem(amounts, unit)).toBe(problem);
  });
});

describe('the day sent', () => {
  it('is the local day at noon, in UTC with milliseconds', () => {
    const expected = new Date(2025, 0, 15, 12).toISOString();
    expect(fulfillmentAt('2025-01-15')).toBe(expected);
    expect(fulfillmentAt('2025-01-15')).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:00:00\.000Z$/);
    if (process.env.TZ === 'Europe/Warsaw') {
      expect(fulfillmentAt('2025-01-15')).toBe('2025-01-15T11:00:00.000Z');
      expect(fulfillmentAt('2025-07-01')).toBe('2025-07-01T10:00:00.000Z');
    }
  });
});

describe('haversineKm', () => {
  // One degree of latitude is 6371 × π / 180 km.
  const DEG = (6371 * Math.PI) / 180;

  it.each([
    ['same point', [52.2297, 21.0122, 52.2297, 21.0122], 0],
    ['one degree north', [50, 20, 51, 20], DEG],
    ['Warszawa–Kraków', [52.2297, 21.0122, 50.0647, 19.945], 252.0],
  ] as const)('%s', (_name, [a, b, c, d], km) => {
    expect(haversineKm(a, b, c, d)).toBeCloseTo(km, 0);
  });

  it('places the 15 km edge by the exact distance, shown with one decimal', () => {
    const at = (km: number) => haversineKm(50, 20, 50 + km / DEG, 20);
    expect(at(15)).toBeCloseTo(15, 9);
    expect(at(15) <= 15 + 1e-9).toBe(true);
    expect(at(15.04) > 15).toBe(true);
    expect(at(15.04).toFixed(1)).toBe('15.0');
  });
});
