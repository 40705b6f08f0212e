// The provider's published route slots, with marking one full, cancelling
// it, and its driving directions on a public map.
import { useState } from 'preact/hooks';
import { backend } from '../backend';
import type { RouteSlotsProps } from '../frame/screens';
import { useI18n, type DictKey } from '../i18n';
import { fuelLabel, packagingLabel } from '../lib/labels';
import { directionsUrl } from '../lib/routeSlots';
import { useAction, useLoad } from '../lib/useAction';
import { sharedControlStyles } from '../theme';
import type { RouteSlot } from '../types';

interface SlotAction {
  question: DictKey;
  done: DictKey;
  call(id: number): Promise<unknown>;
}

const MARK_FULL: SlotAction = {
  question: 'slots.fullConfirm',
  done: 'slots.markedFull',
  call: (id) => backend.routeSlotMarkFull(id),
};
const CANCEL: SlotAction = {
  question: 'slots.cancelConfirm',
  done: 'slots.cancelled',
  call: (id) => backend.routeSlotCancel(id),
};

export function RouteSlotsView({ refreshToken, onBack, onCreate, onToast }: RouteSlotsProps) {
  const { t } = useI18n();
  const action = useAction();
  // One error line: every load clears it, also the text of a failed action.
  const slots = useLoad(() => {
    action.setError(null);
    return backend.routeSlotsMine(null);
  }, [refreshToken]);
  const [running, setRunning] = useState<number | null>(null);

  const act = async (slot: RouteSlot, what: SlotAction) => {
    if (!window.confirm(t(what.question))) return;
    setRunning(slot.id);
    slots.setError(null);
    const ok = await action.run(async () => {
      await what.call(slot.id);
      return true;
    });
    setRunning(null);
    if (ok) {
      onToast(t(what.done));
      void slots.reload();
    }
  };

  const openMap = (slot: RouteSlot) => void action.run(() => backend.openExternal(directionsUrl(slot)));

  const list = slots.data ?? [];
  const loading = slots.busy || (slots.data === null && !slots.error);
  const error = action.error ?? slots.error;

  return (
    <div data-screen="route_slots" class="flex h-full flex-col">
      <style>{sharedControlStyles}</style>
      <header class="flex shrink-0 items-center gap-3 border-b border-[var(--line)] bg-[var(--bg-elev)]/80 px-5 py-3">
        <button type="button" class="btn-ghost shrink-0" onClick={onBack}>
          {t('slots.back')}
        </button>
        <h1 class="min-w-0 flex-1 truncate text-lg font-semibold">{t('slots.title')}</h1>
        <button type="button" class="btn-ghost shrink-0" onClick={() => void slots.reload()}>
          {t('list.refresh')}
        </button>
        <button
          type="button"
          class="h-9 shrink-0 rounded-lg border-0 bg-[var(--accent)] px-4 font-medium text-black"
          onClick={onCreate}
        >
          {t('slots.create')}
        </button>
      </header>
      <main class="flex-1 overflow-auto p-4">
        <div class="mx-auto flex max-w-5xl flex-col gap-2">
          <p class="text-sm text-[var(--muted)]">{t('slots.intro')}</p>
          {loading && <p class="text-sm text-[var(--muted)]">{t('list.loading')}</p>}
          {error && (
            <p class="text-sm whitespace-pre-wrap wrap-anywhere text-[var(--danger)]" data-error>
              {error}
            </p>
          )}
          {!loading && !error && list.length === 0 && <p class="text-[var(--muted)]">{t('slots.empty')}</p>}
          {list.map((s) => {
            const open = s.status === 'OPEN';
            const date = typeof s.travel_date === 'string' && s.travel_date.length >= 10 ? s.travel_date.slice(0, 10) : s.travel_date;
            const meta = [date];
            if (s.time_hint) meta.push(s.time_hint);
            meta.push(fuelLabel(t, s.commodity), packagingLabel(t, s.packaging));
            return (
              <article
                key={s.id}
                data-slot={s.id}
                class="flex items-start justify-between gap-4 rounded-xl border border-[var(--line)] bg-[var(--bg-panel)] px-4 py-3"
              >
                <div class="min-w-0 flex-1">
                  <div class="font-semibold wrap-anywhere">
                    {s.origin_label} → {s.dest_label} <span class="font-normal text-[var(--muted)]">#{s.id}</span>
                  </div>
                  <div class="text-sm text-[var(--muted)]">{meta.join(' · ')}</div>
                  <div class="text-sm">
                    {t('slots.capacity', { qty: String(s.free_qty), unit: s.qty_unit, stops: s.free_stops })}
                  </div>
                  {open && (
                    <div class="mt-2 flex flex-wrap gap-2">
                      <button
                        type="button"
                        class="btn-ghost text-sm disabled:opacity-50"
                        disabled={running === s.id}
                        onClick={() => void act(s, MARK_FULL)}
                      >
                        {t('slots.markFull')}
                      </button>
                      <button
                        type="button"
                        class="btn-ghost text-sm text-[var(--danger)] disabled:opacity-50"
                        disabled={running === s.id}
                        onClick={() => void act(s, CANCEL)}
                      >
                        {t('slots.cancel')}
                      </button>
                      <button type="button" class="btn-ghost text-sm" onClick={() => openMap(s)}>
                        {t('slots.osm')}
                      </button>
                    </div>
                  )}
                </div>
                <span
                  data-status={s.status}
                  class={`shrink-0 rounded-full px-2.5 py-0.5 text-xs font-medium ${
                    open ? 'bg-[var(--ok)]/20 text-[var(--ok)]' : 'bg-[var(--muted)]/20 text-[var(--muted)]'
                  }`}
                >
                  {s.status}
                </span>
              </article>
            );
          })}
        </div>
      </main>
    </div>
  );
}
