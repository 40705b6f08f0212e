// The arithmetic of a quote: amounts as typed, totals, the date sent, the
// distance of the comparison panel, and the checks before sending.
import { isLiquidCommodity } from './labels';
import type { DeliveryClusterSummary } from '../types';

// Digits with at most one point as the decimal separator, and a leading minus
// (so that a negative amount is refused as negative). A comma is not read:
// "12,50" may mean twelve and a half or, written the English way, twelve
// thousand five hundred, and a guess would send the wrong price.
const AMOUNT = /^-?(\d+(\.\d*)?|\.\d+)$/;

/** What an amount field reports for an entry it holds but cannot read. */
export const UNREADABLE_ENTRY = 'unreadable';

/** An amount field's number; an empty or unreadable entry is absent. */
export function parseAmount(text: string): number | null {
  const trimmed = text.trim();
  return AMOUNT.test(trimmed) ? Number(trimmed) : null;
}

/** An entry that is there but is not an amount the form can read. */
export function isUnreadableAmount(text: string): boolean {
  const trimmed = text.trim();
  return trimmed !== '' && !AMOUNT.test(trimmed);
}

/** Two decimals of the stored number, a tie away from zero (never "-0.00"). */
export function money(value: number): string {
  const text = value.toFixed(2);
  return text === '-0.00' ? '0.00' : text;
}

/** Travel plus service; an absent amount counts as 0. */
export function singleTotal(travel: string, service: string): number {
  return (parseAmount(travel) ?? 0) + (parseAmount(service) ?? 0);
}

type ClusterForTotal = Pick<DeliveryClusterSummary, 'commodity' | 'stops' | 'total_quantity' | 'stop_count'>;

/**
 * Goods at the unit price (per litre for liquids, per tonne of kilograms
 * otherwise) plus the drop fee for every stop; 0 without a unit price.
 */
export function clusterTotal(cluster: ClusterForTotal, unitPrice: string, dropFee: string): number {
  const p = parseAmount(unitPrice);
  if (p === null || p === 0) return 0;
  const f = parseAmount(dropFee) ?? 0;
  const liquid = isLiquidCommodity(cluster.commodity);
  const goodsOf = (quantity: number) => (liquid ? p * quantity : (p * quantity) / 1000);
  const stops = cluster.stops ?? [];
  const goods =
    stops.length > 0
      ? stops.reduce((sum, stop) => sum + goodsOf(stop.quantity ?? 0), 0)
      : goodsOf(cluster.total_quantity ?? 0);
  const n = stops.length > 0 ? stops.length : cluster.stop_count ? cluster.stop_count : 1;
  return goods + f * n;
}

/** The chosen local day at 12:00, in UTC: YYYY-MM-DDTHH:MM:SS.sssZ. */
export function fulfillmentAt(day: string): string {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 12, 0, 0, 0).toISOString();
}

/** Great-circle distance in kilometres between two points given in degrees. */
export function haversineKm(lat1: number, lng1: number, lat2: number, lng2: number): number {
  const rad = Math.PI / 180;
  const dLat = (lat2 - lat1) * rad;
  const dLng = (lng2 - lng1) * rad;
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(dLng / 2) ** 2;
  return 6371 * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
}

/** The "local provider" badge goes to a base at most this far from the job. */
export const LOCAL_KM = 15;

export type QuoteProblem = 'unreadable' | 'negative' | 'zeroUnitPrice' | null;

/**
 * Why the typed amounts must not be sent: an entry that is not a number (it
 * would go out as no amount at all), a negative amount, or a cluster unit
 * price of 0 (the marketplace would publish a free delivery).
 */
export function quoteProblem(amounts: readonly string[], clusterUnitPrice?: string): QuoteProblem {
  if (amounts.some(isUnreadableAmount)) return 'unreadable';
  if (amounts.some((text) => (parseAmount(text) ?? 0) < 0)) return 'negative';
  if (clusterUnitPrice !== undefined && parseAmount(clusterUnitPrice) === 0) return 'zeroUnitPrice';
  return null;
}
