// Settings: who is signed in, the page language, the services profile,
// drivers and payment methods, the mobile app, the service base and radius,
// start at login, the CSV export and Save.
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { backend } from '../backend';
import { DriverContactsPanel } from '../components/DriverContactsPanel';
import { ExportCsvDialog } from '../components/ExportCsvDialog';
import { PlaceSuggestions } from '../components/PlaceSuggestions';
import { QrSvg } from '../components/QrSvg';
import { ServicesPanel } from '../components/ServicesPanel';
import type { SettingsProps } from '../frame/screens';
import { useI18n, type DictKey, type Locale } from '../i18n';
import { errorText } from '../lib/errors';
import { exportMessage } from '../lib/history';
import { MOBILE_APP_URL } from '../lib/mobileApp';
import { usePlaceSearch } from '../lib/usePlaceSearch';
import { shellModules } from '../shell';
import { sharedControlStyles } from '../theme';
import type {
  PaymentPreferences,
  PaymentPreferencesPatch,
  ProviderAddressDto,
  ProviderProfile,
  PublicSettings,
} from '../types';

/** The settings as the screen keeps them: any language but English reads as Polish. */
export function normalizeSettings(s: PublicSettings): PublicSettings {
  return { ...s, language: s.language === 'en' ? 'en' : 'pl' };
}

/** Whether an address is the base: the same label, or its city named in the base label. */
export function isBaseAddress(address: ProviderAddressDto, baseLabel: string | null | undefined): boolean {
  const label = baseLabel ?? '';
  if (label !== '' && label === address.label) return true;
  return !!address.city && label.includes(address.city);
}

function addressLine(a: ProviderAddressDto): string {
  return [a.street_with_number, a.postal_code, a.city].filter((p) => typeof p === 'string' && p !== '').join(', ');
}

const PAYMENT_ROWS: Array<[keyof PaymentPreferencesPatch, DictKey]> = [
  ['accept_cash', 'settings.payPrefs.cash'],
  ['accept_online', 'settings.payPrefs.online'],
  ['accept_klarna', 'settings.payPrefs.klarna'],
];

const panelClass = 'rounded-xl border border-[var(--line)] bg-[var(--bg-panel)] p-4';

function Panel({ title, children, name }: { title: string; name: string; children: preact.ComponentChildren }) {
  return (
    <section class={panelClass} data-panel={name}>
      <h2 class="mb-3 text-sm text-[var(--muted)]">{title}</h2>
      {children}
    </section>
  );
}

export function SettingsView({ auth, onBack, onSaved, onToast }: SettingsProps) {
  const { t, setLocale } = useI18n();
  const searchId = useId();
  const radiusId = useId();
  const [copy, setCopy] = useState<PublicSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [addresses, setAddresses] = useState<ProviderAddressDto[]>([]);
  const [addressesLoading, setAddressesLoading] = useState(false);
  const [adopting, setAdopting] = useState<number | null>(null);
  const [autostart, setAutostart] = useState(false);
  const [profile, setProfile] = useState<ProviderProfile | null>(null);
  const [prefs, setPrefs] = useState<PaymentPreferences | null>(null);
  const [payBusy, setPayBusy] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const live = useRef(true);
  const search = usePlaceSearch({ delay: 350, onError: (text) => setError(text) });

  useEffect(() => {
    live.current = true;
    (async () => {
      let settings: PublicSettings;
      try {
        settings = normalizeSettings(await backend.settingsGet());
      } catch (err) {
        if (live.current) setError(errorText(err));
        return;
      }
      if (!live.current) return;
      setCopy(settings);
      if (settings.base_label) search.setQuietly(settings.base_label);
      try {
        const on = await (await shellModules.autostart()).isEnabled();
        if (live.current) setAutostart(on === true);
      } catch {
        // The box stays unticked.
      }
      if (!live.current) return;
      setAddressesLoading(true);
      try {
        const list = await backend.providerAddresses();
        if (live.current) setAddresses(Array.isArray(list) ? list : []);
      } catch {
        if (live.current) setAddresses([]);
      } finally {
        if (live.current) setAddressesLoading(false);
      }
      try {
        const p = await backend.providerProfile();
        if (live.current) setProfile(p ?? null);
      } catch {
        // The services panel shows its dash.
      }
      try {
        const p = await backend.paymentPreferencesGet();
        if (live.current) setPrefs(p ?? null);
      } catch {
        // The payment panel shows its dash.
      }
    })();
    return () => {
      live.current = false;
    };
    // Read once per visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const openStore = () => {
    backend.openExternal(MOBILE_APP_URL).catch((err) => setError(errorText(err)));
  };

  const chooseLanguage = (code: Locale) => {
    setCopy((c) => (c ? { ...c, language: code } : c));
    void setLocale(code);
  };

  const adopt = async (address: ProviderAddressDto) => {
    setAdopting(address.id);
    setError(null);
    try {
      const reply = normalizeSettings(await backend.useProviderAddress(address.id));
      if (!live.current) return;
      setCopy(reply);
      search.setQuietly(reply.base_label ?? '');
      setSaved(true);
      onSaved();
    } catch (err) {
      if (live.current) setError(errorText(err));
    } finally {
      if (live.current) setAdopting(null);
    }
  };

  const toggleAutostart = async (box: HTMLInputElement) => {
    // The box shows what the entry reports, never the click itself: it keeps
    // the last answer until the entry answers again.
    box.checked = autostart;
    try {
      const module = await shellModules.autostart();
      // The box is not trusted: the entry itself says what to switch.
      if (await module.isEnabled()) await module.disable();
      else await module.enable();
      const now = await module.isEnabled();
      if (live.current) setAutostart(now === true);
    } catch (err) {
      if (live.current) setError(errorText(err));
    }
  };

  const togglePayment = async (key: keyof PaymentPreferencesPatch) => {
    if (payBusy || !prefs) return;
    setPayBusy(true);
    setError(null);
    try {
      const reply = await backend.paymentPreferencesSet({ [key]: !prefs[key] });
      if (!live.current) return;
      setPrefs(reply);
      onToast(t('settings.payPrefs.saved'));
    } catch (err) {
      if (live.current) setError(errorText(err));
    } finally {
      if (live.current) setPayBusy(false);
    }
  };

  const save = async () => {
    if (!copy) return;
    setError(null);
    setSaved(false);
    try {
      const reply = await backend.settingsSet(copy);
      if (!live.current) return;
      setCopy(normalizeSettings(reply));
      if (reply.language === 'en' || reply.language === 'pl') void setLocale(reply.language);
      setSaved(true);
      onSaved();
    } catch (err) {
      if (live.current) setError(errorText(err));
    }
  };

  const national = auth.is_national === true;
  const isEmployee = auth.parent_provider_id !== null && auth.parent_provider_id !== undefined;
  const hasBase =
    copy !== null &&
    copy.base_latitude !== null &&
    copy.base_latitude !== undefined &&
    copy.base_longitude !== null &&
    copy.base_longitude !== undefined;

  const errorLine = error && (
    <p class="text-sm whitespace-pre-wrap wrap-anywhere text-[var(--danger)]" data-error>
      {error}
    </p>
  );

  return (
    <div data-screen="settings" class="h-full overflow-auto p-6">
      <style>{sharedControlStyles}</style>
      {/* The header stands from the start: a failed first read must not trap the user here. */}
      <header class="mb-6 flex items-center gap-3">
        <button type="button" class="btn-ghost shrink-0" onClick={onBack}>
          {t('settings.back')}
        </button>
        <img src="/brand/sygnet_on_dark.svg" alt="" class="h-8 w-8 shrink-0" />
        <h1 class="min-w-0 truncate text-xl font-semibold">{t('settings.title')}</h1>
      </header>
      {copy === null ? (
        <div class="flex max-w-[36rem] flex-col gap-3">
          {!error && <p class="p-8 text-[var(--muted)]">{t('settings.loading')}</p>}
          {errorLine}
        </div>
      ) : (
        <div class="flex max-w-[36rem] flex-col gap-5">
          <Panel title={t('settings.user')} name="user">
            <div class="flex items-start gap-4">
              <img src="/brand/app_icon.png" alt="" class="h-14 w-14 shrink-0 rounded-xl object-cover" />
              <div class="flex min-w-0 flex-1 flex-col gap-1">
                <div class="truncate font-semibold">{auth.display_name || t('app.brandProvider')}</div>
                <div class="truncate text-[var(--muted)]">{auth.email || '—'}</div>
                {auth.user_id !== null && auth.user_id !== undefined && (
                  <div class="text-sm text-[var(--muted)]">
                    ID: {auth.user_id} · {auth.user_type || 'provider'}
                  </div>
                )}
                {isEmployee && (
                  <div class="rounded-lg border border-[var(--line)] bg-[var(--bg)] p-2 text-sm text-[var(--primary)]" data-employee>
                    {t('settings.employeeNotice', { id: String(auth.parent_provider_id) })}
                  </div>
                )}
                {auth.allow_employees === true && (
                  <div class="text-sm font-semibold text-[var(--ok)]">✓ {t('settings.parentNotice')}</div>
                )}
              </div>
            </div>
          </Panel>

          <Panel title={t('settings.language')} name="language">
            <div class="flex gap-2">
              {(['pl', 'en'] as const).map((code) => (
                <button
                  key={code}
                  type="button"
                  aria-pressed={copy.language === code ? 'true' : 'false'}
                  class={`h-9 rounded-lg border bg-transparent px-4 ${
                    copy.language === code
                      ? 'border-[var(--primary)] text-[var(--primary)]'
                      : 'border-[var(--line)] text-[var(--text)]'
                  }`}
                  onClick={() => chooseLanguage(code)}
                >
                  {code === 'pl' ? t('settings.lang.pl') : t('settings.lang.en')}
                </button>
              ))}
            </div>
          </Panel>

          <ServicesPanel profile={profile} onOpenMobile={openStore} />

          {!isEmployee && (
            <>
              <Panel title={t('drivers.title')} name="drivers-title">
                <DriverContactsPanel t={t} onError={(text) => setError(text)} />
              </Panel>
              <Panel title={t('settings.payPrefs.title')} name="payments">
                <p class="mb-3 text-sm text-[var(--muted)]">{t('settings.payPrefs.hint')}</p>
                {prefs === null ? (
                  <p class="text-[var(--muted)]">—</p>
                ) : (
                  <div class="flex flex-col gap-2">
                    {PAYMENT_ROWS.map(([key, label]) => (
                      <label key={key} class="flex items-center justify-between gap-4">
                        <span>{t(label)}</span>
                        <input
                          type="checkbox"
                          class="h-4 w-4 accent-[var(--primary)]"
                          data-pay={key}
                          checked={prefs[key] === true}
                          disabled={payBusy}
                          onChange={() => void togglePayment(key)}
                        />
                      </label>
                    ))}
                    {prefs.stripe_onboarding_completed === false && (
                      <p class="text-sm text-[var(--muted)]">{t('settings.payPrefs.stripeHint')}</p>
                    )}
                  </div>
                )}
              </Panel>
            </>
          )}

          <Panel title={t('settings.mobile')} name="mobile">
            <div class="flex flex-col gap-4 sm:flex-row sm:items-center">
              <div class="w-max shrink-0 rounded-xl bg-white p-3">
                <QrSvg text={MOBILE_APP_URL} size={148} />
              </div>
              <div class="flex min-w-0 flex-col items-start gap-2">
                <button type="button" class="btn-ghost" onClick={openStore}>
                  {t('settings.openPlay')}
                </button>
                <p class="text-sm break-all text-[var(--muted)]">{MOBILE_APP_URL}</p>
              </div>
            </div>
          </Panel>

          <div class="flex flex-col gap-2" data-panel="addresses">
            <h2 class="text-sm font-semibold">{t('settings.addresses')}</h2>
            {addressesLoading ? (
              <p class="text-sm text-[var(--muted)]">{t('settings.addressesLoading')}</p>
            ) : addresses.length === 0 ? (
              <p class="text-sm text-[var(--muted)]">{t('settings.addressesEmpty')}</p>
            ) : (
              addresses.map((a) => {
                const base = isBaseAddress(a, copy.base_label);
                return (
                  <button
                    key={a.id}
                    type="button"
                    data-address={a.id}
                    data-base={base ? 'yes' : 'no'}
                    disabled={adopting === a.id}
                    class={`w-full rounded-xl border bg-[var(--bg)] p-3 text-left disabled:opacity-50 ${
                      base ? 'border-[var(--primary)]' : 'border-[var(--line)]'
                    }`}
                    onClick={() => void adopt(a)}
                  >
                    <div class="flex flex-wrap items-center gap-2">
                      <span class="font-medium">{a.company_name || a.city || t('settings.address')}</span>
                      {a.is_invoice_address === true && (
                        <span class="text-xs text-[var(--primary)]">{t('settings.invoice')}</span>
                      )}
                      {a.is_branch_address === true && (
                        <span class="text-xs text-[var(--accent-2)]">{t('settings.branch')}</span>
                      )}
                    </div>
                    <div class="text-sm text-[var(--muted)]">{addressLine(a)}</div>
                    {adopting === a.id && <div class="text-sm text-[var(--primary)]">{t('settings.settingLocation')}</div>}
                  </button>
                );
              })
            )}
          </div>

          <div class="flex flex-col gap-1">
            <label for={searchId} class="text-sm text-[var(--muted)]">
              {t('settings.searchPlace')}
            </label>
            <div class="relative">
              <input
                id={searchId}
                class="field"
                type="text"
                autocomplete="off"
                placeholder={t('settings.searchPlaceholder')}
                value={search.text}
                onInput={(e) => search.edit(e.currentTarget.value)}
              />
              <PlaceSuggestions
                hits={search.hits}
                class="max-h-56 rounded-xl shadow-2xl"
                onPick={(hit) => {
                  setCopy((c) =>
                    c ? { ...c, base_label: hit.label, base_latitude: hit.latitude, base_longitude: hit.longitude } : c,
                  );
                  search.setQuietly(hit.label);
                }}
              />
            </div>
            {search.searching && <p class="text-sm text-[var(--muted)]">{t('settings.searching')}</p>}
          </div>

          <div data-base-line>
            {hasBase ? (
              <>
                <p class="text-[var(--ok)] wrap-anywhere">
                  {t('settings.baseOk', { label: copy.base_label || t('settings.baseLocation') })}
                </p>
                <p class="text-sm text-[var(--muted)]">
                  {Number(copy.base_latitude).toFixed(5)}, {Number(copy.base_longitude).toFixed(5)}
                </p>
              </>
            ) : (
              <p class="text-[var(--primary)]">{t('settings.baseMissing')}</p>
            )}
          </div>

          <div class="flex flex-col gap-1">
            <label for={radiusId} class="text-sm">
              {national ? t('settings.radius.national') : t('settings.radius', { km: copy.radius_km })}
            </label>
            <input
              id={radiusId}
              type="range"
              min={10}
              max={200}
              step={1}
              value={copy.radius_km}
              disabled={national}
              readOnly={national}
              class={`w-full accent-[var(--primary)] ${national ? 'cursor-not-allowed opacity-50' : ''}`}
              onInput={(e) => {
                const km = Number(e.currentTarget.value);
                setCopy((c) => (c ? { ...c, radius_km: km } : c));
              }}
            />
          </div>

          <label class="flex items-center gap-2">
            <input
              type="checkbox"
              class="h-4 w-4 accent-[var(--primary)]"
              data-autostart
              checked={autostart}
              onChange={(e) => void toggleAutostart(e.currentTarget)}
            />
            {t('settings.autostart')}
          </label>

          <div>
            <button type="button" class="btn-ghost" onClick={() => setExportOpen(true)}>
              {t('settings.export')}
            </button>
          </div>

          <div class="flex items-center gap-3">
            <button type="button" class="btn-primary" onClick={() => void save()}>
              {t('settings.save')}
            </button>
            {saved && <span class="text-sm text-[var(--ok)]">{t('settings.saved')}</span>}
          </div>
          {errorLine}
        </div>
      )}
      <ExportCsvDialog
        open={exportOpen}
        onClose={() => setExportOpen(false)}
        onDone={(result) => {
          setError(null);
          onToast(exportMessage(t, result));
          setSaved(true);
        }}
        onError={(text) => {
          setError(text);
          onToast(text);
        }}
      />
    </div>
  );
}
