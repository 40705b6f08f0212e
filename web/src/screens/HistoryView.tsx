// My jobs: the provider's orders as the marketplace reports them, filtered
// in the page by a range of days and by completion, and the CSV export.
import { useId, useMemo, useState } from 'preact/hooks';
import { backend } from '../backend';
import { DateField } from '../components/DateField';
import { ExportCsvDialog } from '../components/ExportCsvDialog';
import type { HistoryProps } from '../frame/screens';
import { requestTypeLabel, useI18n, type TFunction } from '../i18n';
import { todayDay } from '../lib/dates';
import { exportMessage, filterOrders, isCompleted, localDayBack } from '../lib/history';
import { statusLabel } from '../lib/labels';
import { useLoad } from '../lib/useAction';
import { sharedControlStyles } from '../theme';
import type { HistoryOrder } from '../types';
import { createdAtText } from './RequestListView';

function metaLine(t: TFunction, o: HistoryOrder, dateLocale: string): string {
  const parts: string[] = [];
  const when = o.created_at ? createdAtText(o.created_at, dateLocale) : null;
  if (when) parts.push(when);
  if (o.customer_city) parts.push(o.customer_city);
  if (o.customer_name) parts.push(o.customer_name);
  if (o.assigned_driver_label) {
    const name = o.assigned_driver_label;
    parts.push(o.assigned_driver_inactive === true ? t('history.driverInactive', { name }) : t('history.driver', { name }));
  }
  return parts.join(' · ');
}

function OrderRow({ order, onOpen }: { order: HistoryOrder; onOpen(id: number): void }) {
  const { t, dateLocale } = useI18n();
  const done = isCompleted(order.emergency_status);
  return (
    <button
      type="button"
      data-order={order.id}
      class="flex w-full items-start justify-between gap-4 rounded-xl border border-[var(--line)] bg-[var(--bg-panel)] p-4 text-left transition-colors hover:border-[var(--accent)]"
      onClick={() => onOpen(order.id)}
    >
      <div class="min-w-0 flex-1">
        <div class="font-semibold">
          {requestTypeLabel(t, order.emergency_type)} <span class="font-normal text-[var(--muted)]">#{order.id}</span>
        </div>
        <div class="mt-1 text-sm text-[var(--muted)] wrap-anywhere">{metaLine(t, order, dateLocale)}</div>
        {order.description ? <p class="mt-2 line-clamp-2 text-sm wrap-anywhere">{order.description}</p> : null}
      </div>
      <span
        data-status={done ? 'completed' : 'other'}
        class={`shrink-0 rounded-full px-2.5 py-0.5 text-xs font-medium ${
          done ? 'bg-[var(--ok)]/20 text-[var(--ok)]' : 'bg-[var(--primary)]/20 text-[var(--primary)]'
        }`}
      >
        {statusLabel(t, order.emergency_status)}
      </span>
    </button>
  );
}

export function HistoryView({ refreshToken, onBack, onOpen, onToast }: HistoryProps) {
  const { t } = useI18n();
  const fromId = useId();
  const toId = useId();
  const [from, setFrom] = useState(() => localDayBack(30));
  const [to, setTo] = useState(todayDay);
  const [showCompleted, setShowCompleted] = useState(true);
  const [showOpen, setShowOpen] = useState(true);
  const [exportOpen, setExportOpen] = useState(false);

  const orders = useLoad(() => backend.ordersHistory(), [refreshToken]);
  const rows = useMemo(
    () => filterOrders(orders.data ?? [], { from, to, showCompleted, showOpen }),
    [orders.data, from, to, showCompleted, showOpen],
  );
  const loading = orders.busy || (orders.data === null && !orders.error);

  return (
    <div data-screen="history" class="flex h-full flex-col">
      <style>{sharedControlStyles}</style>
      <header class="flex shrink-0 items-center gap-3 border-b border-[var(--line)] bg-[var(--bg-elev)]/80 px-5 py-3">
        <button type="button" class="btn-ghost shrink-0" onClick={onBack}>
          {t('history.back')}
        </button>
        <img src="/brand/sygnet_on_dark.svg" alt="" class="h-7 w-7 shrink-0" />
        <h1 class="min-w-0 flex-1 truncate text-lg font-semibold">{t('history.title')}</h1>
        <button type="button" class="btn-ghost shrink-0" onClick={() => void orders.reload()}>
          {t('history.refresh')}
        </button>
        <button type="button" class="btn-ghost shrink-0" onClick={() => setExportOpen(true)}>
          {t('history.csv')}
        </button>
      </header>
      <div class="shrink-0 border-b border-[var(--line)] bg-[var(--bg)]/60 px-5 py-3">
        <div class="mb-2 text-xs text-[var(--muted)]">{t('history.filters')}</div>
        <div class="flex flex-wrap items-end gap-4">
          <div class="flex min-w-[160px] flex-col gap-1">
            <label for={fromId} class="text-sm text-[var(--muted)]">
              {t('export.dateFrom')}
            </label>
            <DateField id={fromId} value={from} max={to} label={t('export.dateFrom')} onChange={setFrom} />
          </div>
          <div class="flex min-w-[160px] flex-col gap-1">
            <label for={toId} class="text-sm text-[var(--muted)]">
              {t('export.dateTo')}
            </label>
            <DateField id={toId} value={to} min={from} max={todayDay()} label={t('export.dateTo')} onChange={setTo} />
          </div>
          <label class="flex h-[42px] items-center gap-2">
            <input
              type="checkbox"
              class="h-4 w-4 accent-[var(--primary)]"
              checked={showCompleted}
              onChange={(e) => setShowCompleted(e.currentTarget.checked)}
            />
            {t('export.completed')}
          </label>
          <label class="flex h-[42px] items-center gap-2">
            <input
              type="checkbox"
              class="h-4 w-4 accent-[var(--primary)]"
              checked={showOpen}
              onChange={(e) => setShowOpen(e.currentTarget.checked)}
            />
            {t('export.open')}
          </label>
          <span class="ml-auto flex h-[42px] items-center text-sm text-[var(--muted)]" data-count>
            {t('history.count', { count: rows.length })}
          </span>
        </div>
      </div>
      <main class="flex-1 overflow-auto p-4">
        <div class="mx-auto flex max-w-5xl flex-col gap-2">
          {loading && <p class="text-sm text-[var(--muted)]">{t('history.loading')}</p>}
          {orders.error && (
            <p class="text-sm whitespace-pre-wrap wrap-anywhere text-[var(--danger)]" data-error>
              {orders.error}
            </p>
          )}
          {!loading && !orders.error && rows.length === 0 && (
            <p class="mt-8 text-center text-[var(--muted)]">{t('history.empty')}</p>
          )}
          {rows.map((o) => (
            <OrderRow key={o.id} order={o} onOpen={onOpen} />
          ))}
        </div>
      </main>
      <ExportCsvDialog
        open={exportOpen}
        onClose={() => setExportOpen(false)}
        onDone={(result) => onToast(exportMessage(t, result))}
        onError={(text) => {
          orders.setError(text);
          onToast(text);
        }}
      />
    </div>
  );
}
