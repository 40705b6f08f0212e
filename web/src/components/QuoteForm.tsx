// The quote column of a request's detail: what is being quoted, the
// comparison panel, the form with its running total, and sending.
import { useId, useState } from 'preact/hooks';
import { backend } from '../backend';
import { useI18n, type DictKey } from '../i18n';
import { commodityTitle, isLiquidCommodity } from '../lib/labels';
import {
  clusterTotal,
  fulfillmentAt,
  money,
  parseAmount,
  quoteProblem,
  singleTotal,
  type QuoteProblem,
  UNREADABLE_ENTRY,
} from '../lib/quote';
import type { Action } from '../lib/useAction';
import type { DeliveryClusterSummary, ServiceRequestDetails } from '../types';
import { DateField } from './DateField';
import { FairPlayPanel } from './FairPlayPanel';

export interface QuoteFormProps {
  request: ServiceRequestDetails;
  cluster: DeliveryClusterSummary | null;
  /** Today's local day, taken when the detail opened: default and earliest day. */
  today: string;
  /** The detail's sending action; its failure text is the detail's error line. */
  action: Action;
  onSubmitted(): void;
}

const PROBLEM_TEXT: Record<NonNullable<QuoteProblem>, DictKey> = {
  unreadable: 'detail.unreadableAmount',
  negative: 'detail.negativeAmount',
  zeroUnitPrice: 'detail.zeroUnitPrice',
};

// A number field reports an entry it cannot read ("abc", or "12,50" in
// WebKit) as empty, with `validity.badInput` set; the form gets that entry as
// UNREADABLE_ENTRY, never as "no amount", so it can refuse it and say why. The
// field itself keeps showing what was typed.
function AmountField({ label, value, onInput, name }: { label: string; value: string; onInput(v: string): void; name: string }) {
  const id = useId();
  return (
    <div class="flex flex-col gap-1.5">
      <label for={id} class="text-sm text-[var(--muted)]">
        {label}
      </label>
      <input
        id={id}
        name={name}
        class="field"
        type="number"
        inputMode="decimal"
        step="0.01"
        min="0"
        value={value === UNREADABLE_ENTRY ? '' : value}
        onInput={(e) => onInput(e.currentTarget.validity.badInput ? UNREADABLE_ENTRY : e.currentTarget.value)}
      />
    </div>
  );
}

export function QuoteForm({ request, cluster, today, action, onSubmitted }: QuoteFormProps) {
  const { t } = useI18n();
  const dayId = useId();
  const commentId = useId();
  const [day, setDay] = useState(today);
  const [travel, setTravel] = useState('');
  const [service, setService] = useState('');
  const [unitPrice, setUnitPrice] = useState('');
  const [dropFee, setDropFee] = useState('');
  const [comment, setComment] = useState('');

  const clusterMode = !!cluster && !!cluster.id;
  const liquid = clusterMode && isLiquidCommodity(cluster.commodity);
  const total = clusterMode ? clusterTotal(cluster, unitPrice, dropFee) : singleTotal(travel, service);
  const problem = clusterMode ? quoteProblem([unitPrice, dropFee], unitPrice) : quoteProblem([travel, service]);
  const canSend =
    !action.busy && day !== '' && problem === null && (!clusterMode || parseAmount(unitPrice) !== null);

  const slot = request.route_slot;
  const hasSlot = !!slot || (request.route_slot_id !== null && request.route_slot_id !== undefined);

  const send = async () => {
    if (!canSend) return;
    const description = comment.trim() === '' ? null : comment.trim();
    const when = fulfillmentAt(day);
    const sent = await action.run(async () => {
      if (clusterMode) {
        await backend.clusterOfferCreate({
          cluster_id: cluster.id,
          unit_price_gross: parseAmount(unitPrice) as number,
          drop_fee_gross: parseAmount(dropFee) ?? 0,
          approx_fulfillment_at: when,
          description,
        });
      } else {
        await backend.offerCreate({
          assistance_request_id: request.id,
          approx_fulfillment_at: when,
          travel_cost_gross: parseAmount(travel),
          assistance_cost_gross: parseAmount(service),
          description,
        });
      }
      return true;
    });
    if (sent) onSubmitted();
  };

  return (
    <section class="flex flex-col gap-4 rounded-2xl border border-[var(--line)] bg-[var(--bg-panel)] p-5" data-panel="quote">
      <h2 class="text-lg font-semibold">{t('detail.quote')}</h2>
      {hasSlot && (
        <p class="rounded-lg border border-sky-500/40 bg-sky-500/20 px-3 py-2 text-sm text-sky-300 wrap-anywhere">
          {t('detail.routeSlotBanner', {
            id: slot?.id ?? request.route_slot_id ?? 0,
            origin: slot?.origin_label || '—',
            dest: slot?.dest_label || '—',
          })}
        </p>
      )}
      {clusterMode && (
        <p class="rounded-lg border border-amber-500/40 bg-amber-500/15 px-3 py-2 text-sm text-amber-200">
          {t('detail.clusterBanner', { title: commodityTitle(t, cluster.commodity, cluster.packaging) })}
        </p>
      )}
      <FairPlayPanel latitude={request.latitude} longitude={request.longitude} />
      <div class="flex flex-col gap-3">
        <div class="flex flex-col gap-1.5">
          <label for={dayId} class="text-sm text-[var(--muted)]">
            {t('detail.day')}
          </label>
          <DateField id={dayId} value={day} onChange={setDay} min={today} label={t('detail.day')} />
        </div>
        {clusterMode ? (
          <>
            <AmountField
              name="unit_price"
              label={t(liquid ? 'detail.unitPriceL' : 'detail.unitPriceT')}
              value={unitPrice}
              onInput={setUnitPrice}
            />
            <AmountField name="drop_fee" label={t('detail.dropFee')} value={dropFee} onInput={setDropFee} />
          </>
        ) : (
          <>
            <AmountField name="travel" label={t('detail.travel')} value={travel} onInput={setTravel} />
            <AmountField name="service" label={t('detail.service')} value={service} onInput={setService} />
          </>
        )}
        <div class="flex flex-col gap-1.5">
          <label for={commentId} class="text-sm text-[var(--muted)]">
            {t('detail.comment')}
          </label>
          <textarea
            id={commentId}
            name="comment"
            class="field"
            style={{ height: '96px', paddingTop: '10px' }}
            value={comment}
            onInput={(e) => setComment(e.currentTarget.value)}
          />
        </div>
      </div>
      <p class="font-bold" data-total>
        {t(clusterMode ? 'detail.clusterTotal' : 'detail.total', { amount: money(total) })}
      </p>
      {problem !== null && (
        <p role="alert" class="text-sm text-[var(--danger)]">
          {t(PROBLEM_TEXT[problem])}
        </p>
      )}
      <button type="button" class="btn-primary disabled:opacity-50" disabled={!canSend} onClick={() => void send()}>
        {action.busy ? t('detail.submitting') : t('detail.submit')}
      </button>
    </section>
  );
}
