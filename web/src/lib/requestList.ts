// Turning the "requests_list" reply into the list's cards.
import type { TFunction } from '../i18n';
import type { DeliveryClusterSummary, RouteSlotSummary, ServiceRequestShort } from '../types';

export type ListEntry =
  | { kind: 'solo'; request: ServiceRequestShort }
  | { kind: 'cluster'; clusterId: number; members: ServiceRequestShort[] };

/**
 * One card per request, except that the requests of one delivery cluster
 * share one card, placed where the first of them stands (members need not be
 * next to each other).
 */
export function groupByCluster(items: readonly ServiceRequestShort[]): ListEntry[] {
  const members = new Map<number, ServiceRequestShort[]>();
  for (const item of items) {
    const id = item.cluster?.id;
    if (!id) continue;
    const list = members.get(id);
    if (list) list.push(item);
    else members.set(id, [item]);
  }
  const placed = new Set<number>();
  const entries: ListEntry[] = [];
  for (const item of items) {
    const id = item.cluster?.id;
    if (!id) {
      entries.push({ kind: 'solo', request: item });
    } else if (!placed.has(id)) {
      placed.add(id);
      entries.push({ kind: 'cluster', clusterId: id, members: members.get(id) ?? [item] });
    }
  }
  return entries;
}

/**
 * A cluster's quantity: litres for unit "l", else kilograms shown as tonnes
 * from one tonne up (one decimal below ten tonnes). `toFixed` rounds the
 * stored number to the nearest result, a tie away from zero.
 */
export function formatQuantity(value: number | null | undefined, unit: string | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  if (unit === 'l') return `${value.toFixed(0)} l`;
  const tonnes = value / 1000;
  if (tonnes >= 1) return `${tonnes >= 10 ? tonnes.toFixed(0) : tonnes.toFixed(1)} t`;
  return `${value.toFixed(0)} kg`;
}

/** The chip of a cluster card: some members offered, all of them, or none. */
export function clusterOfferState(members: readonly ServiceRequestShort[]): 'newStop' | 'offered' | 'none' {
  const offered = members.filter((m) => m.already_offered === true).length;
  if (offered === 0) return 'none';
  return offered === members.length ? 'offered' : 'newStop';
}

/** The cluster summary a cluster card is built from: the first member's. */
export function clusterOf(members: readonly ServiceRequestShort[]): DeliveryClusterSummary | null {
  return members[0]?.cluster ?? null;
}

/** The route-slot chip: the full form when the slot has both labels. */
export function routeSlotChip(
  t: TFunction,
  slot: RouteSlotSummary | null | undefined,
  slotId: number | null | undefined,
): string | null {
  if (!slot && (slotId === null || slotId === undefined)) return null;
  if (slot && slot.origin_label && slot.dest_label) {
    return t('list.routeSlotBadge', { id: slot.id, origin: slot.origin_label, dest: slot.dest_label });
  }
  return t('list.routeSlotBadgeShort', { id: slot?.id ?? slotId ?? 0 });
}
