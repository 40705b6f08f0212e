// How customers compare offers, and where this provider stands on the two
// badges the page can judge: distance from the base and Stripe readiness.
import { useEffect, useState } from 'preact/hooks';
import { backend } from '../backend';
import { useI18n, type DictKey } from '../i18n';
import { haversineKm, LOCAL_KM } from '../lib/quote';

export interface FairPlayPanelProps {
  latitude: number;
  longitude: number;
}

interface Standing {
  km: number | null;
  partner: boolean | null;
}

const UNKNOWN: Standing = { km: null, partner: null };

/** What the panel shows for a settings reply and a preferences reply. */
export function standingOf(
  settings: PromiseSettledResult<{ base_latitude: number | null; base_longitude: number | null }>,
  prefs: PromiseSettledResult<{ stripe_onboarding_completed?: boolean } | null>,
  latitude: number,
  longitude: number,
): Standing {
  if (settings.status !== 'fulfilled' || !settings.value) return UNKNOWN;
  const { base_latitude: bl, base_longitude: bg } = settings.value;
  const known =
    typeof bl === 'number' && typeof bg === 'number' && Number.isFinite(latitude) && Number.isFinite(longitude);
  const partner = prefs.status === 'fulfilled' && prefs.value?.stripe_onboarding_completed === true;
  return { km: known ? haversineKm(bl, bg, latitude, longitude) : null, partner };
}

interface Badge {
  label: DictKey;
  tip: DictKey;
  tone: string;
  status?: string;
  eligible?: boolean;
}

export function FairPlayPanel({ latitude, longitude }: FairPlayPanelProps) {
  const { t } = useI18n();
  const [standing, setStanding] = useState<Standing>(UNKNOWN);

  useEffect(() => {
    // Answers for earlier coordinates, or after the panel closed, are dropped.
    let current = true;
    setStanding(UNKNOWN);
    Promise.allSettled([backend.settingsGet(), backend.paymentPreferencesGet()]).then(([settings, prefs]) => {
      if (current) setStanding(standingOf(settings, prefs, latitude, longitude));
    });
    return () => {
      current = false;
    };
  }, [latitude, longitude]);

  const { km, partner } = standing;
  const kmText = km === null ? '' : km.toFixed(1);
  const local = km !== null && km <= LOCAL_KM;
  const badges: Badge[] = [
    { label: 'fair.fastest', tip: 'fair.fastestTip', tone: 'bg-emerald-500/15 text-emerald-300 border-emerald-500/40' },
    { label: 'fair.topRated', tip: 'fair.topRatedTip', tone: 'bg-amber-500/15 text-amber-200 border-amber-500/40' },
    {
      label: 'fair.local',
      tip: 'fair.localTip',
      tone: 'bg-violet-500/15 text-violet-200 border-violet-500/40',
      status:
        km === null ? t('fair.localUnknown') : local ? t('fair.localYes', { km: kmText }) : t('fair.localNo', { km: kmText }),
      eligible: local,
    },
    {
      label: 'fair.partner',
      tip: 'fair.partnerTip',
      tone: 'bg-teal-500/15 text-teal-200 border-teal-500/40',
      status: partner === null ? undefined : partner ? t('fair.partnerYes') : t('fair.partnerNo'),
      eligible: partner === true,
    },
  ];

  return (
    <section class="rounded-xl border border-[var(--line)] bg-[var(--bg-elev)] p-4" data-panel="fair-play">
      <h3 class="text-sm font-semibold">{t('fair.title')}</h3>
      <p class="mt-1 text-xs leading-relaxed text-[var(--muted)]">{t('fair.intro')}</p>
      <ul class="mt-3 flex flex-col gap-3">
        {badges.map((b) => (
          <li key={b.label} data-badge={b.label}>
            <div class="flex flex-wrap items-center gap-2">
              <span class={`rounded-full border px-2 py-0.5 text-xs font-medium ${b.tone}`}>{t(b.label)}</span>
              {b.eligible !== undefined &&
                (b.eligible ? (
                  <span class="text-xs text-[var(--ok)]">{t('fair.eligible')}</span>
                ) : (
                  <span class="text-xs text-[var(--muted)]">{t('fair.notEligible')}</span>
                ))}
            </div>
            <p class="mt-1 text-xs text-[var(--muted)]">
              {t(b.tip)}
              {b.status ? ` · ${b.status}` : ''}
            </p>
          </li>
        ))}
      </ul>
    </section>
  );
}
