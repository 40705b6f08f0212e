// The rules of the route-slot screens: the directions page, the capacity
// read from the form's texts, and the form sent to the core.
import type { CreateRouteSlotForm, PlaceHit, RouteSlot } from '../types';
import { formatDay } from './dates';
import { isLiquidCommodity } from './labels';

export const COMMODITIES = ['PROPANE', 'PROPANE_BUTANE', 'HEAVY_OIL', 'PELLET', 'EKOGROSZEK', 'COAL'] as const;
export const PACKAGINGS = ['BULK', 'BAGGED', 'BIG_BAG'] as const;

/** The public map's driving directions from the slot's departure to its destination. */
export function directionsUrl(slot: Pick<RouteSlot, 'origin_lat' | 'origin_lng' | 'dest_lat' | 'dest_lng'>): string {
  const route = `${String(slot.origin_lat)},${String(slot.origin_lng)};${String(slot.dest_lat)},${String(slot.dest_lng)}`;
  return `https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=${route}`;
}

/** The local day after today. */
export function tomorrowDay(now: Date = new Date()): string {
  const d = new Date(now.getTime());
  d.setDate(d.getDate() + 1);
  return formatDay(d);
}

/** The free quantity as typed: a decimal comma reads as a point, an empty text as 0. */
export function parseQuantity(text: string): number {
  return Number(text.replace(',', '.'));
}

/** The stop count: its leading whole number, or null without digits. */
export function parseStops(text: string): number | null {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

export interface SlotFormFields {
  origin: PlaceHit;
  dest: PlaceHit;
  travelDate: string;
  commodity: string;
  packaging: string;
  quantity: number;
  stops: number;
  timeHint: string;
  notes: string;
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export function slotForm(f: SlotFormFields): CreateRouteSlotForm {
  const liquid = isLiquidCommodity(f.commodity);
  return {
    origin_label: f.origin.label,
    origin_lat: f.origin.latitude,
    origin_lng: f.origin.longitude,
    dest_label: f.dest.label,
    dest_lat: f.dest.latitude,
    dest_lng: f.dest.longitude,
    travel_date: f.travelDate,
    commodity: f.commodity,
    packaging: liquid ? 'BULK' : f.packaging,
    free_qty: f.quantity,
    qty_unit: liquid ? 'l' : 'kg',
    free_stops: f.stops,
    time_hint: orNull(f.timeHint),
    notes: orNull(f.notes),
  };
}
