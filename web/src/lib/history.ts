// The rules of "My jobs" and the CSV export: the default range, the filter
// in the page, and the message an export's result gives.
import type { TFunction } from '../i18n';
import type { ExportOrdersCsvResult, HistoryOrder } from '../types';
import { formatDay } from './dates';

/**
 * The local day `count` calendar days before today. Both ends of every range
 * are local days, like the date field's own "today", so that the day the
 * provider sees as today can always be picked.
 */
export function localDayBack(count: number, now: Date = new Date()): string {
  const d = new Date(now.getTime());
  d.setDate(d.getDate() - count);
  return formatDay(d);
}

export interface HistoryFilter {
  from: string;
  to: string;
  showCompleted: boolean;
  showOpen: boolean;
}

/** The calendar day an order was created on, as the server wrote it; null without one. */
export function orderDay(order: HistoryOrder): string | null {
  const created = order.created_at;
  if (typeof created !== 'string' || created.length < 10) return null;
  return created.slice(0, 10);
}

export function isCompleted(status: string | null | undefined): boolean {
  return typeof status === 'string' && status.toUpperCase() === 'COMPLETED';
}

/** The orders the filter lets through, in the reply's order. */
export function filterOrders(orders: readonly HistoryOrder[], f: HistoryFilter): HistoryOrder[] {
  return orders.filter((o) => {
    const day = orderDay(o);
    if (day === null || day < f.from || day > f.to) return false;
    return isCompleted(o.emergency_status) ? f.showCompleted : f.showOpen;
  });
}

/** What every opener of the export dialog says about a finished export. */
export function exportMessage(t: TFunction, result: ExportOrdersCsvResult): string {
  const completed = Number(result.completed_count) || 0;
  const open = Number(result.open_count) || 0;
  if (completed + open === 0) return t('export.empty');
  return t('export.done', { files: (result.files ?? []).length, completed, open });
}
