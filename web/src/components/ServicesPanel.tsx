// The provider's role and services profile as the marketplace holds it,
// read-only; the profile is edited in the mobile app.
import { useI18n, type DictKey, type TFunction } from '../i18n';
import type { ProviderProfile } from '../types';

export interface ServicesPanelProps {
  profile: ProviderProfile | null;
  onOpenMobile(): void;
}

type Flag = keyof ProviderProfile;

interface Group {
  caption: DictKey;
  rows: Array<[DictKey, Flag]>;
  lines: Array<[DictKey, 'types' | 'brands', Flag]>;
}

const GROUPS: Group[] = [
  {
    caption: 'services.delivery',
    rows: [
      ['services.propane', 'propane_delivery'],
      ['services.solid', 'solid_fuels_delivery'],
      ['services.lpg', 'lpg_autogas_delivery'],
      ['services.cylinder', 'cylinder_delivery'],
    ],
    lines: [['services.solidTypes', 'types', 'solid_fuel_types']],
  },
  {
    caption: 'services.service',
    rows: [
      ['services.heatPump', 'heat_pump_service'],
      ['services.boiler', 'boiler_service'],
      ['services.heatingSystem', 'heating_system_service'],
      ['services.ac', 'ac_service'],
      ['services.pv', 'pv_service'],
    ],
    lines: [
      ['services.brands', 'brands', 'heat_pump_brands'],
      ['services.acBrands', 'brands', 'ac_brands'],
      ['services.pvBrands', 'brands', 'pv_inverter_brands'],
    ],
  },
  {
    caption: 'services.installations',
    rows: [
      ['services.heatPumpInstall', 'heat_pump_installation'],
      ['services.boilerInstall', 'boiler_installation'],
      ['services.acInstall', 'ac_installation'],
      ['services.pvInstall', 'pv_installation'],
    ],
    lines: [],
  },
];

export function roleLabel(t: TFunction, role: string | null | undefined): string {
  switch ((role ?? '').toLowerCase()) {
    case 'supplier':
      return t('services.role.supplier');
    case 'technician':
      return t('services.role.technician');
    case 'both':
      return t('services.role.both');
    default:
      return t('services.role.unknown');
  }
}

export function ServicesPanel({ profile, onOpenMobile }: ServicesPanelProps) {
  const { t } = useI18n();
  const anyOn = profile !== null && GROUPS.some((g) => g.rows.some(([, flag]) => profile[flag] === true));
  return (
    <section class="rounded-xl border border-[var(--line)] bg-[var(--bg-panel)] p-4" data-panel="services">
      <h2 class="mb-3 text-sm text-[var(--muted)]">{t('services.title')}</h2>
      {profile === null ? (
        <p class="text-[var(--muted)]">—</p>
      ) : (
        <div class="flex flex-col gap-3">
          <div class="flex items-center justify-between gap-4">
            <span class="text-[var(--muted)]">{t('services.role')}</span>
            <span class="font-medium" data-role>
              {roleLabel(t, profile.provider_role)}
            </span>
          </div>
          {!anyOn && <p class="text-[var(--muted)]">{t('services.empty')}</p>}
          {GROUPS.map((g) => (
            <div key={g.caption}>
              <h3 class="mb-1 text-xs tracking-wide text-[var(--muted)] uppercase">{t(g.caption)}</h3>
              {g.rows.map(([label, flag]) => (
                <div key={flag} class="flex items-center justify-between gap-4 py-0.5 text-sm" data-flag={flag}>
                  <span class="text-[var(--text)]">{t(label)}</span>
                  {profile[flag] === true ? (
                    <span class="text-[var(--ok)]">{t('services.on')}</span>
                  ) : (
                    <span class="text-[var(--muted)]">{t('services.off')}</span>
                  )}
                </div>
              ))}
              {g.lines.map(([key, name, field]) => {
                const value = profile[field];
                if (typeof value !== 'string' || value === '') return null;
                return (
                  <p key={field} class="mt-1 text-sm text-[var(--muted)] wrap-anywhere">
                    {t(key, { [name]: value })}
                  </p>
                );
              })}
            </div>
          ))}
          <div>
            <button
              type="button"
              class="h-9 rounded-lg border border-[var(--line)] bg-transparent px-3 text-[var(--primary)]"
              onClick={onOpenMobile}
            >
              {t('services.openMobile')}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
