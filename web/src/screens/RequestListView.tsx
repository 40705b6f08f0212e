// New jobs: who is signed in, the live feed's state, the online switch, the
// ways to the other screens, and the pending requests as cards (a delivery
// cluster as one card).
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { backend } from '../backend';
import { listen } from '../bridge';
import { ExportCsvDialog } from '../components/ExportCsvDialog';
import type { RequestListProps } from '../frame/screens';
import { requestTypeLabel, useI18n, type TFunction } from '../i18n';
import { exportMessage } from '../lib/history';
import { commodityTitle } from '../lib/labels';
import {
  clusterOf,
  clusterOfferState,
  formatQuantity,
  groupByCluster,
  routeSlotChip,
  type ListEntry,
} from '../lib/requestList';
import { useAction, useLoad } from '../lib/useAction';
import { sharedControlStyles } from '../theme';
import type { ServiceRequestShort, WsStatus, WsStatusKind } from '../types';

// Cards out of view skip layout and paint until scrolled to.
const cardClass =
  '[content-visibility:auto] [contain-intrinsic-size:auto_96px] flex w-full items-start justify-between gap-4 rounded-xl border border-[var(--line)] bg-[var(--bg-panel)] p-4 text-left transition-colors hover:border-[var(--accent)]';
const chipClass = 'shrink-0 rounded-full px-2.5 py-0.5 text-xs font-medium';
// Cards rendered at a time: a thousand cards cost the window a third of a
// second and tens of MB before the first of them shows.
export const LIST_PAGE = 100;

function statusLine(t: TFunction, status: WsStatusKind | string) {
  if (status === 'connected') return <span class="text-[var(--ok)]">{t('list.connected')}</span>;
  if (status === 'connecting') return <span class="text-[var(--accent)]">{t('list.connecting')}</span>;
  return <span class="text-[var(--danger)]">{t('list.disconnected')}</span>;
}

// The locale's default numeric date and time, as `toLocaleString` writes it;
// one formatter per locale, since building one costs more than a card.
const DATE_TIME: Intl.DateTimeFormatOptions = {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
};
const formatters = new Map<string, Intl.DateTimeFormat>();

export function createdAtText(iso: string, dateLocale: string): string | null {
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return null;
  let format = formatters.get(dateLocale);
  if (!format) {
    format = new Intl.DateTimeFormat(dateLocale, DATE_TIME);
    formatters.set(dateLocale, format);
  }
  return format.format(when);
}

function soloMeta(t: TFunction, r: ServiceRequestShort, dateLocale: string): string {
  const parts: string[] = [];
  if (typeof r.distance === 'number') parts.push(`${r.distance.toFixed(1)} km`);
  else parts.push(`${Number(r.latitude).toFixed(3)}, ${Number(r.longitude).toFixed(3)}`);
  const when = r.created_at ? createdAtText(r.created_at, dateLocale) : null;
  if (when) parts.push(when);
  if (r.is_referred_client === true) parts.push(t('list.referred'));
  return parts.join(' · ');
}

function SoloCard({ request: r, onOpen }: { request: ServiceRequestShort; onOpen(id: number): void }) {
  const { t, dateLocale } = useI18n();
  const chip = routeSlotChip(t, r.route_slot, r.route_slot_id);
  return (
    <button type="button" class={cardClass} data-card="solo" onClick={() => onOpen(r.id)}>
      <div class="min-w-0 flex-1">
        <div class="font-semibold">
          {requestTypeLabel(t, r.type)} <span class="font-normal text-[var(--muted)]">#{r.id}</span>
        </div>
        <div class="mt-1 text-sm text-[var(--muted)]">{soloMeta(t, r, dateLocale)}</div>
        {r.description ? <p class="mt-2 line-clamp-2 text-sm wrap-anywhere">{r.description}</p> : null}
        {chip !== null && (
          <span class={`${chipClass} mt-2 inline-block border border-sky-500/40 bg-sky-500/20 text-sky-300`}>
            {chip}
          </span>
        )}
      </div>
      {r.already_offered === true && (
        <span class={`${chipClass} bg-[var(--accent-2)]/20 text-[var(--accent-2)]`}>{t('list.offered')}</span>
      )}
    </button>
  );
}

function ClusterCard({ members, onOpen }: { members: ServiceRequestShort[]; onOpen(id: number): void }) {
  const { t } = useI18n();
  const cluster = clusterOf(members);
  const stops = cluster?.stop_count ?? members.length;
  const meta = t('list.clusterMeta', {
    stops,
    qty: formatQuantity(cluster?.total_quantity, cluster?.quantity_unit),
    unit: '',
  }).trimEnd();
  const parts = [t('list.sharedRoute'), meta];
  if (cluster?.locality) parts.push(cluster.locality);
  const state = clusterOfferState(members);
  return (
    <button type="button" class={cardClass} data-card="cluster" onClick={() => onOpen(members[0].id)}>
      <div class="min-w-0 flex-1">
        <div class="font-semibold">{commodityTitle(t, cluster?.commodity, cluster?.packaging)}</div>
        <div class="mt-1 text-sm text-[var(--muted)]">{parts.join(' · ')}</div>
      </div>
      {state === 'newStop' && (
        <span class={`${chipClass} bg-[var(--accent)]/20 text-[var(--accent)]`}>{t('list.newStop')}</span>
      )}
      {state === 'offered' && (
        <span class={`${chipClass} bg-[var(--accent-2)]/20 text-[var(--accent-2)]`}>{t('list.offered')}</span>
      )}
    </button>
  );
}

function entryKey(entry: ListEntry): string {
  return entry.kind === 'solo' ? `r${entry.request.id}` : `c${entry.clusterId}`;
}

export function RequestListView({
  auth,
  refreshToken,
  onOpen,
  onHistory,
  onRouteSlots,
  onSettings,
  onLogout,
  onToast,
}: RequestListProps) {
  const { t } = useI18n();
  const [online, setOnline] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const [status, setStatus] = useState<WsStatusKind | string>('disconnected');
  const [shown, setShown] = useState(LIST_PAGE);
  // The card that takes the keyboard focus once rendered: the first of the
  // last page, whose "Show more" button goes away and would drop the focus
  // to the page body.
  const [focusCard, setFocusCard] = useState<number | null>(null);
  const cardsBox = useRef<HTMLDivElement>(null);
  const toggle = useAction();

  const list = useLoad(async () => {
    toggle.setError(null);
    const [items, onlineNow, ws] = await Promise.all([
      backend.requestsList(),
      backend.onlineGet(),
      backend.wsStatus(),
    ]);
    setOnline(onlineNow === true);
    setStatus(ws?.status ?? 'disconnected');
    return items ?? [];
  }, [refreshToken]);

  useEffect(() => {
    let live = true;
    backend.onlineSync().then(
      (value) => {
        if (live) setOnline(value === true);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // The live feed announces every change of its state; following it keeps
  // the header true while the screen stays open.
  useEffect(() => {
    let cancelled = false;
    let unlisten: (() => Promise<void>) | null = null;
    listen<WsStatus>('ws:status', (e) => {
      if (!cancelled && e.payload && typeof e.payload.status === 'string') setStatus(e.payload.status);
    }).then(
      (fn) => {
        if (cancelled) void fn().catch(() => undefined);
        else unlisten = fn;
      },
      () => undefined,
    );
    return () => {
      cancelled = true;
      if (unlisten) void unlisten().catch(() => undefined);
    };
  }, []);

  const pressSwitch = async () => {
    const done = await toggle.run(async () => {
      const confirmed = await backend.onlineSet(!online);
      setOnline(confirmed === true);
      const ws = await backend.wsStatus();
      setStatus(ws?.status ?? 'disconnected');
      return true;
    });
    // One error line: the switch's failure takes the place of an older load's.
    if (!done) list.setError(null);
  };

  const items = list.data ?? [];
  const entries = useMemo(() => groupByCluster(items), [items]);
  const hidden = Math.max(0, entries.length - shown);

  useEffect(() => {
    if (focusCard === null) return;
    cardsBox.current?.querySelectorAll<HTMLElement>('[data-card]')[focusCard]?.focus();
    setFocusCard(null);
  }, [focusCard]);

  const showMore = () => {
    if (hidden <= LIST_PAGE) setFocusCard(shown);
    setShown(shown + LIST_PAGE);
  };

  // Every new request announced raises the refresh counter, which renders
  // this screen again: the cards are built anew only when the list or the
  // number shown changes, not for each of a thousand announcements.
  const latestOnOpen = useRef(onOpen);
  latestOnOpen.current = onOpen;
  const open = useCallback((id: number) => latestOnOpen.current(id), []);
  const cardList = useMemo(
    () =>
      (hidden > 0 ? entries.slice(0, shown) : entries).map((entry) =>
        entry.kind === 'solo' ? (
          <SoloCard key={entryKey(entry)} request={entry.request} onOpen={open} />
        ) : (
          <ClusterCard key={entryKey(entry)} members={entry.members} onOpen={open} />
        ),
      ),
    [entries, shown, hidden, open],
  );
  const loading = list.busy || (list.data === null && !list.error);
  const error = list.error ?? toggle.error;
  const name = auth.display_name || auth.email || t('app.brandProvider');

  return (
    <div data-screen="list" class="flex h-full flex-col">
      <style>{sharedControlStyles}</style>
      <header class="flex shrink-0 flex-wrap items-center justify-between gap-3 border-b border-[var(--line)] bg-[var(--bg-elev)] px-5 py-3">
        <div class="min-w-0">
          <div class="truncate font-semibold">{name}</div>
          <div class="text-xs text-[var(--muted)]">
            {statusLine(t, status)} · Morvalisto!
          </div>
        </div>
        <nav class="flex flex-wrap items-center justify-end gap-2">
          <button
            type="button"
            class={`btn-ghost ${online ? 'border-[var(--ok)] text-[var(--ok)]' : 'border-[var(--danger)] text-[var(--danger)]'} disabled:opacity-50`}
            data-online={online ? 'on' : 'off'}
            aria-pressed={online ? 'true' : 'false'}
            disabled={toggle.busy}
            onClick={() => void pressSwitch()}
          >
            {online ? t('list.online') : t('list.offline')}
          </button>
          <button type="button" class="btn-ghost" onClick={() => void list.reload()}>
            {t('list.refresh')}
          </button>
          <button type="button" class="btn-ghost" onClick={onHistory}>
            {t('list.history')}
          </button>
          <button type="button" class="btn-ghost" onClick={onRouteSlots}>
            {t('list.routeSlots')}
          </button>
          <button type="button" class="btn-ghost" onClick={() => setExportOpen(true)}>
            {t('list.csv')}
          </button>
          <button type="button" class="btn-ghost" onClick={onSettings}>
            {t('list.settings')}
          </button>
          <button type="button" class="btn-ghost" onClick={onLogout}>
            {t('list.logout')}
          </button>
        </nav>
      </header>
      {!online && (
        <div class="shrink-0 bg-[#3a2218] px-5 py-2 text-sm text-[#f0c2b0]" role="note">
          {t('list.offlineBanner')}
        </div>
      )}
      <main class="flex-1 overflow-auto p-5">
        <div ref={cardsBox} class="mx-auto flex max-w-5xl flex-col gap-3">
          {loading && <p class="text-sm text-[var(--muted)]">{t('list.loading')}</p>}
          {error && <p class="text-sm whitespace-pre-wrap wrap-anywhere text-[var(--danger)]">{error}</p>}
          {!loading && !error && items.length === 0 && (
            <p class="mt-8 text-center text-[var(--muted)]">{t('list.empty')}</p>
          )}
          {cardList}
          {hidden > 0 && (
            <button type="button" class="btn-ghost self-center" data-more onClick={showMore}>
              {t('list.showMore', { count: hidden })}
            </button>
          )}
        </div>
      </main>
      <ExportCsvDialog
        open={exportOpen}
        onClose={() => setExportOpen(false)}
        onDone={(result) => onToast(exportMessage(t, result))}
        onError={(text) => {
          list.setError(text);
          onToast(text);
        }}
      />
    </div>
  );
}
