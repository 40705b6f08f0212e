// The publish form of a route slot: two places from suggestions, the day,
// the commodity and its packaging, the free capacity.
import { useEffect, useId, useState } from 'preact/hooks';
import { backend } from '../backend';
import { DateField } from '../components/DateField';
import { PlaceSuggestions } from '../components/PlaceSuggestions';
import type { CreateRouteSlotProps } from '../frame/screens';
import { useI18n } from '../i18n';
import { todayDay } from '../lib/dates';
import { fuelLabel, isLiquidCommodity, packagingLabel } from '../lib/labels';
import { COMMODITIES, PACKAGINGS, parseQuantity, parseStops, slotForm, tomorrowDay } from '../lib/routeSlots';
import { useAction } from '../lib/useAction';
import { usePlaceSearch } from '../lib/usePlaceSearch';
import { sharedControlStyles } from '../theme';
import type { PlaceHit } from '../types';

function PlaceField({ label, chosen, onChoose }: { label: string; chosen: PlaceHit | null; onChoose(hit: PlaceHit | null): void }) {
  const { t } = useI18n();
  const id = useId();
  const search = usePlaceSearch({ delay: 300 });
  return (
    <div class="flex flex-col gap-1">
      <label for={id} class="text-sm text-[var(--muted)]">
        {label}
      </label>
      <div class="relative">
        <input
          id={id}
          class="field"
          type="text"
          autocomplete="off"
          placeholder={t('slots.placePlaceholder')}
          value={search.text}
          onInput={(e) => {
            onChoose(null);
            search.edit(e.currentTarget.value);
          }}
        />
        {chosen === null && (
          <PlaceSuggestions
            hits={search.hits}
            class="max-h-40 rounded-lg shadow-lg"
            onPick={(hit) => {
              onChoose(hit);
              search.setQuietly(hit.label);
            }}
          />
        )}
      </div>
      {chosen !== null && <p class="text-sm text-[var(--ok)]">{t('slots.placeOk')}</p>}
    </div>
  );
}

export function CreateRouteSlotView({ onBack, onCreated, onToast }: CreateRouteSlotProps) {
  const { t } = useI18n();
  const ids = { date: useId(), hint: useId(), commodity: useId(), packaging: useId(), qty: useId(), stops: useId(), notes: useId() };
  const [origin, setOrigin] = useState<PlaceHit | null>(null);
  const [dest, setDest] = useState<PlaceHit | null>(null);
  const [travelDate, setTravelDate] = useState(tomorrowDay);
  const [today] = useState(todayDay);
  const [timeHint, setTimeHint] = useState('');
  const [commodity, setCommodity] = useState<string>('PROPANE');
  const [packaging, setPackaging] = useState<string>('BULK');
  const [qty, setQty] = useState('500');
  const [stops, setStops] = useState('2');
  const [notes, setNotes] = useState('');
  const publish = useAction();
  const liquid = isLiquidCommodity(commodity);

  useEffect(() => {
    if (liquid) setPackaging('BULK');
  }, [liquid]);

  const submit = async () => {
    publish.setError(null);
    if (origin === null || dest === null) {
      publish.setError(t('slots.geocodeRequired'));
      return;
    }
    const quantity = parseQuantity(qty);
    const stopCount = parseStops(stops);
    if (!(quantity > 0) || stopCount === null || stopCount < 0) {
      publish.setError(t('slots.invalidCapacity'));
      return;
    }
    const form = slotForm({ origin, dest, travelDate, commodity, packaging, quantity, stops: stopCount, timeHint, notes });
    const done = await publish.run(async () => {
      await backend.routeSlotCreate(form);
      return true;
    });
    if (done) {
      onToast(t('slots.created'));
      onCreated();
    }
  };

  return (
    <div data-screen="create_route_slot" class="flex h-full flex-col">
      <style>{sharedControlStyles}</style>
      <header class="flex shrink-0 items-center gap-3 border-b border-[var(--line)] bg-[var(--bg-elev)]/80 px-5 py-3">
        <button type="button" class="btn-ghost shrink-0 disabled:opacity-50" disabled={publish.busy} onClick={onBack}>
          {t('slots.back')}
        </button>
        <h1 class="min-w-0 flex-1 truncate text-lg font-semibold">{t('slots.createTitle')}</h1>
      </header>
      <main class="flex-1 overflow-auto">
        <div class="flex max-w-[36rem] flex-col gap-3 p-5">
          <p class="text-sm text-[var(--muted)]">{t('slots.pricingNote')}</p>
          {publish.error && (
            <p class="text-sm whitespace-pre-wrap wrap-anywhere text-[var(--danger)]" data-error>
              {publish.error}
            </p>
          )}
          <PlaceField label={t('slots.origin')} chosen={origin} onChoose={setOrigin} />
          <PlaceField label={t('slots.dest')} chosen={dest} onChoose={setDest} />
          <div class="flex flex-col gap-1">
            <label for={ids.date} class="text-sm text-[var(--muted)]">
              {t('slots.travelDate')}
            </label>
            <DateField id={ids.date} value={travelDate} min={today} label={t('slots.travelDate')} onChange={setTravelDate} />
          </div>
          <div class="flex flex-col gap-1">
            <label for={ids.hint} class="text-sm text-[var(--muted)]">
              {t('slots.timeHint')}
            </label>
            <input
              id={ids.hint}
              class="field"
              type="text"
              placeholder={t('slots.timeHintPh')}
              value={timeHint}
              onInput={(e) => setTimeHint(e.currentTarget.value)}
            />
          </div>
          <div class="flex flex-col gap-1">
            <label for={ids.commodity} class="text-sm text-[var(--muted)]">
              {t('slots.commodity')}
            </label>
            <select id={ids.commodity} class="field" value={commodity} onChange={(e) => setCommodity(e.currentTarget.value)}>
              {COMMODITIES.map((c) => (
                <option key={c} value={c}>
                  {fuelLabel(t, c)}
                </option>
              ))}
            </select>
          </div>
          {!liquid && (
            <div class="flex flex-col gap-1">
              <label for={ids.packaging} class="text-sm text-[var(--muted)]">
                {t('slots.packaging')}
              </label>
              <select id={ids.packaging} class="field" value={packaging} onChange={(e) => setPackaging(e.currentTarget.value)}>
                {PACKAGINGS.map((p) => (
                  <option key={p} value={p}>
                    {packagingLabel(t, p)}
                  </option>
                ))}
              </select>
            </div>
          )}
          <div class="flex flex-col gap-1">
            <label for={ids.qty} class="text-sm text-[var(--muted)]">
              {liquid ? t('slots.freeQtyL') : t('slots.freeQtyKg')}
            </label>
            <input id={ids.qty} class="field" type="number" step="1" value={qty} onInput={(e) => setQty(e.currentTarget.value)} />
          </div>
          <div class="flex flex-col gap-1">
            <label for={ids.stops} class="text-sm text-[var(--muted)]">
              {t('slots.freeStops')}
            </label>
            <input
              id={ids.stops}
              class="field"
              type="number"
              step="1"
              min="0"
              value={stops}
              onInput={(e) => setStops(e.currentTarget.value)}
            />
          </div>
          <div class="flex flex-col gap-1">
            <label for={ids.notes} class="text-sm text-[var(--muted)]">
              {t('slots.notes')}
            </label>
            <textarea
              id={ids.notes}
              class="field min-h-[72px] py-2"
              value={notes}
              onInput={(e) => setNotes(e.currentTarget.value)}
            />
          </div>
          <div>
            <button
              type="button"
              class="h-10 rounded-lg border-0 bg-[var(--accent)] px-5 font-semibold text-black disabled:opacity-50"
              disabled={publish.busy}
              onClick={() => void submit()}
            >
              {publish.busy ? t('slots.publishing') : t('slots.publish')}
            </button>
          </div>
        </div>
      </main>
    </div>
  );
}
