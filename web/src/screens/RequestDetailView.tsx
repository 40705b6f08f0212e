// One request by its id: what the customer asked for, where, the stops of
// its delivery cluster, and (opened from the list) the quote form.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { backend } from '../backend';
import { AssignDriverPanel } from '../components/AssignDriverPanel';
import { FulfillmentLinkPanel } from '../components/FulfillmentLinkPanel';
import { QuoteForm } from '../components/QuoteForm';
import type { RequestDetailProps } from '../frame/screens';
import { requestTypeLabel, useI18n, type TFunction } from '../i18n';
import { todayDay } from '../lib/dates';
import { commodityTitle, detailRows, statusLabel } from '../lib/labels';
import { routeSlotChip } from '../lib/requestList';
import { useAction, useLoad, type Action } from '../lib/useAction';
import { sharedControlStyles } from '../theme';
import type { AuthState, DeliveryClusterSummary, ServiceRequestDetails, UserShort } from '../types';

const chipClass = 'rounded-full px-2.5 py-0.5 text-xs font-medium';

/** The public map page searching for the request's coordinates. */
export function mapsUrl(latitude: number, longitude: number): string {
  return `https://www.google.com/maps?q=${String(latitude)},${String(longitude)}`;
}

/** The details object the rows are built from, with the heating installation placed in it. */
export function detailsCopy(request: ServiceRequestDetails): Record<string, unknown> {
  const d = request.details;
  const copy: Record<string, unknown> =
    typeof d === 'object' && d !== null && !Array.isArray(d) ? { ...(d as Record<string, unknown>) } : {};
  const hi = request.heating_installation;
  if (hi !== null && hi !== undefined && hi !== false && hi !== 0 && hi !== '') copy.heating_installation = hi;
  return copy;
}

export function stopLine(
  stop: DeliveryClusterSummary['stops'][number],
  unit: string | null | undefined,
): string {
  let line = `#${stop.request_id} · ${String(stop.quantity)}${unit ?? ''}`;
  if (stop.needs_hds_unloading === true) line += ' · HDS';
  if (stop.needs_pallet_jack === true) line += ' · wózek';
  return line;
}

function title(t: TFunction, id: number, request: ServiceRequestDetails | null, cluster: DeliveryClusterSummary | null) {
  if (request && cluster && cluster.id) {
    const head = commodityTitle(t, cluster.commodity, cluster.packaging);
    return cluster.locality ? `${head} · ${cluster.locality}` : head;
  }
  return `${requestTypeLabel(t, request?.emergency_type)} #${id}`;
}

const inProgress = (r: ServiceRequestDetails) =>
  typeof r.emergency_status === 'string' && r.emergency_status.toUpperCase() === 'IN_PROGRESS';

/** A company account, not an employee's, that may hand the job on. */
const companyAccount = (auth: AuthState | null | undefined): auth is AuthState =>
  !!auth && (auth.parent_provider_id === null || auth.parent_provider_id === undefined);

interface Loaded {
  request: ServiceRequestDetails;
  cluster: DeliveryClusterSummary | null;
}

function RequestPanel({ request, cluster, openMaps }: Loaded & { openMaps(): void }) {
  const { t } = useI18n();
  const rows = useMemo(() => detailRows(t, request.emergency_type, detailsCopy(request)), [t, request]);
  const chip = routeSlotChip(t, request.route_slot, request.route_slot_id);
  const stops = cluster?.stops ?? [];
  const driver = request.assigned_driver;
  return (
    <section class="flex min-w-0 flex-col gap-4 rounded-2xl border border-[var(--line)] bg-[var(--bg-panel)] p-5" data-panel="request">
      <div class="flex flex-wrap items-center justify-between gap-2">
        <h2 class="text-lg font-semibold">{t('detail.section')}</h2>
        <div class="flex flex-wrap items-center gap-2">
          {chip !== null && <span class={`${chipClass} border border-sky-500/40 bg-sky-500/20 text-sky-300`}>{chip}</span>}
          <span class={`${chipClass} bg-[var(--primary)]/20 text-[var(--primary)]`} data-status>
            {statusLabel(t, request.emergency_status)}
          </span>
        </div>
      </div>
      {request.description ? (
        <p class="whitespace-pre-wrap wrap-anywhere" data-description>
          {request.description}
        </p>
      ) : (
        <p class="text-[var(--muted)]">{t('detail.noDescription')}</p>
      )}
      {rows.length > 0 && (
        <dl class="flex flex-col text-sm">
          {rows.map((r, i) => (
            <div key={i} class="flex justify-between gap-4 border-b border-[var(--line)] py-2 last:border-0">
              <dt class="text-[var(--muted)]">{r.label}</dt>
              <dd class="min-w-0 text-right font-medium wrap-anywhere">{r.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {stops.length > 0 && (
        <div>
          <h3 class="mb-2 text-sm font-semibold">{t('detail.stops')}</h3>
          <ul class="flex flex-col gap-1 text-sm" data-stops>
            {stops.map((s) => (
              <li key={s.request_id}>{stopLine(s, cluster?.quantity_unit)}</li>
            ))}
          </ul>
        </div>
      )}
      <p class="text-sm text-[var(--muted)]">
        {t('detail.location')}: {Number(request.latitude).toFixed(5)}, {Number(request.longitude).toFixed(5)}
      </p>
      {driver && driver.label ? (
        <p class="text-sm">
          {driver.kind === 'email' && driver.link_active === false
            ? t('detail.driverInactive', { name: driver.label })
            : t('detail.driverLabel', { name: driver.label })}
        </p>
      ) : null}
      <div>
        <button type="button" class="btn-ghost" onClick={openMaps}>
          {t('detail.openMaps')}
        </button>
      </div>
    </section>
  );
}

export function RequestDetailView({ id, readOnly, auth, onBack, onSubmitted }: RequestDetailProps) {
  const { t } = useI18n();
  const [today] = useState(todayDay);
  const submit = useAction();
  // Opening a page in the browser (the map, the last link), apart from the
  // link panel's busy flag, which belongs to sending and revoking.
  const opening = useAction();
  const link = useAction();
  const assign = useAction();
  const [employees, setEmployees] = useState<UserShort[]>([]);
  const [lastUrl, setLastUrl] = useState<string | null>(null);

  const load = useLoad(async (): Promise<Loaded> => {
    const request = await backend.requestGet(id);
    return { request, cluster: request.cluster ?? null };
  }, [id]);

  // The request shows as soon as it is there; the full cluster, with its
  // stops, takes the place of the summary inside the request when it comes.
  // Without it the summary still serves, and nothing is reported.
  const loadedId = load.data?.request.id;
  const clusterId = load.data?.cluster?.id;
  useEffect(() => {
    if (loadedId === undefined || !clusterId) return;
    let live = true;
    backend.clusterGet(clusterId).then(
      (full) => {
        if (!live || !full) return;
        load.setData((d) => (d && d.request.id === loadedId ? { ...d, cluster: full } : d));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [loadedId, clusterId]);

  // One error line for every action of the view: each clears it as it starts.
  const shared = (own: Action, others: Action[]): Action => ({
    ...own,
    run: (work) => {
      load.setError(null);
      for (const o of others) o.setError(null);
      return own.run(work);
    },
  });
  const submitShared = shared(submit, [opening, link, assign]);
  const openingShared = shared(opening, [submit, link, assign]);
  const linkShared = shared(link, [submit, opening, assign]);
  const assignShared = shared(assign, [submit, opening, link]);
  const error = submit.error ?? opening.error ?? link.error ?? assign.error ?? load.error;

  const loaded = load.data;
  const request = loaded?.request ?? null;
  const cluster = loaded?.cluster ?? null;

  const mayAssign = readOnly && companyAccount(auth) && auth.allow_employees === true;
  useEffect(() => {
    if (!mayAssign) {
      setEmployees([]);
      return;
    }
    let live = true;
    backend.listEmployees().then(
      (list) => {
        if (live) setEmployees(Array.isArray(list) ? list : []);
      },
      () => {
        if (live) setEmployees([]);
      },
    );
    return () => {
      live = false;
    };
  }, [mayAssign, auth?.allow_employees, auth?.parent_provider_id]);

  // Each change is followed by the request as the server now sees it.
  const replaceRequest = (next: ServiceRequestDetails) =>
    load.setData((d) => (d ? { ...d, request: next } : d));

  const sendLink = (email: string, name: string | null) =>
    void linkShared.run(async () => {
      const sent = await backend.sendFulfillmentLink(id, email, name);
      setLastUrl(sent?.url ?? null);
      replaceRequest(await backend.requestGet(id));
    });
  const revokeLink = () =>
    void linkShared.run(async () => {
      await backend.revokeFulfillmentLink(id);
      setLastUrl(null);
      replaceRequest(await backend.requestGet(id));
    });
  const openLink = () => {
    if (lastUrl) void openingShared.run(() => backend.openExternal(lastUrl));
  };
  const assignTo = (userId: number | null) =>
    assignShared.run(async () => replaceRequest(await backend.assignDriver(id, userId)));

  const showLink = !!request && readOnly && companyAccount(auth) && inProgress(request);
  const showAssign = showLink && auth.allow_employees === true && employees.length > 0;

  return (
    <div data-screen="detail" class="h-full overflow-auto">
      <style>{sharedControlStyles}</style>
      <div class="mx-auto max-w-5xl p-5">
        {/* The way back is there from the start: a slow or failed load must not trap the user. */}
        <header class="mb-5 flex items-center gap-3">
          <button type="button" class="btn-ghost shrink-0" onClick={onBack}>
            {readOnly ? t('detail.backHistory') : t('detail.back')}
          </button>
          <h1 class="min-w-0 text-xl font-semibold wrap-anywhere">{title(t, id, request, cluster)}</h1>
        </header>
        {!loaded && !load.error && <p class="text-[var(--muted)]">{t('detail.loading')}</p>}
        {loaded && (
          <div class={`grid items-start gap-5 ${readOnly ? '' : 'lg:grid-cols-2'}`}>
            <RequestPanel
              request={loaded.request}
              cluster={loaded.cluster}
              openMaps={() =>
                void openingShared.run(() => backend.openExternal(mapsUrl(loaded.request.latitude, loaded.request.longitude)))
              }
            />
            {readOnly ? (
              <div class="flex min-w-0 flex-col gap-5">
                <section class="rounded-2xl border border-[var(--line)] bg-[var(--bg-panel)] p-5">
                  <p class="text-[var(--muted)]">{t('detail.viewOnly')}</p>
                </section>
                {showLink && (
                  <FulfillmentLinkPanel
                    request={loaded.request}
                    busy={link.busy}
                    lastUrl={lastUrl}
                    onSend={sendLink}
                    onRevoke={revokeLink}
                    onOpenLink={openLink}
                  />
                )}
                {showAssign && (
                  <AssignDriverPanel
                    request={loaded.request}
                    employees={employees}
                    busy={assign.busy}
                    onAssign={assignTo}
                  />
                )}
              </div>
            ) : (
              <QuoteForm
                request={loaded.request}
                cluster={loaded.cluster}
                today={today}
                action={submitShared}
                onSubmitted={onSubmitted}
              />
            )}
          </div>
        )}
        {error && (
          <p class="mt-4 text-sm whitespace-pre-wrap wrap-anywhere text-[var(--danger)]" data-error>
            {error}
          </p>
        )}
      </div>
    </div>
  );
}
