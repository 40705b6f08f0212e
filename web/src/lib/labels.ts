// Readable text for the marketplace's codes and for a request's "details":
// one vocabulary shared by every screen.
import { hasKey, type DictKey, type TFunction } from '../i18n';

export type AliasTable = Readonly<Record<string, string>>;

export const FUEL_ALIASES: AliasTable = {
  PELLET_PINE: 'PELLET',
  PELLET_OAK: 'PELLET',
  COAL_LARGE: 'COAL',
  COAL_NUT: 'COAL',
};
export const PACKAGING_ALIASES: AliasTable = { BAGGED_15KG: 'BAGGED' };
export const SERVICE_CATEGORY_ALIASES: AliasTable = { REPAIR: 'FAILURE_REPAIR' };

const LIQUID_COMMODITIES = new Set(['PROPANE', 'PROPANE_BUTANE', 'HEAVY_OIL']);
const KNOWN_STATUSES = new Set(['PENDING', 'IN_PROGRESS', 'COMPLETED', 'CANCELLED']);
const CONNECTORS: AliasTable = { ACME: 'ACME', BAYONET: 'Bayonet', DISH: 'Dish' };

export interface DetailRow {
  label: string;
  value: string;
}

type Details = Record<string, unknown>;

function own(table: AliasTable, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** A value as text: strings unchanged, numbers in shortest form, booleans as true/false. */
export function valueText(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return JSON.stringify(v);
}

function isObject(v: unknown): v is Details {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const present = (v: unknown): boolean => v !== null && v !== undefined;
const isSet = (v: unknown): boolean => present(v) && v !== false && v !== 0 && v !== '';
const positive = (v: unknown): boolean => present(v) && Number(v) > 0;
const coalesce = (a: unknown, b: unknown): unknown => (present(a) ? a : b);
const field = (obj: unknown, key: string): unknown => (isObject(obj) ? obj[key] : undefined);

function orDash(t: TFunction, v: unknown): string {
  const text = valueText(v);
  return text === '' ? t('hd.dash') : text;
}

/**
 * The label of code `code` in the dictionary group `prefix`: the alias is
 * looked up when there is one; without a text the raw code shows, or "—".
 */
export function enumLabel(t: TFunction, prefix: string, code: unknown, aliases?: AliasTable): string {
  const raw = valueText(code);
  const looked = (aliases && own(aliases, raw)) ?? raw;
  const key = `${prefix}.${looked}`;
  if (hasKey(key)) return t(key as DictKey);
  return raw !== '' ? raw : t('hd.dash');
}

export function fuelLabel(t: TFunction, code: unknown): string {
  return enumLabel(t, 'fuel', code, FUEL_ALIASES);
}

export function packagingLabel(t: TFunction, code: unknown): string {
  return enumLabel(t, 'pack', code, PACKAGING_ALIASES);
}

export function commodityTitle(t: TFunction, commodity: unknown, packaging: unknown): string {
  return `${fuelLabel(t, commodity)} · ${packagingLabel(t, packaging)}`;
}

export function isLiquidCommodity(code: unknown): boolean {
  return typeof code === 'string' && LIQUID_COMMODITIES.has(code);
}

export function statusLabel(t: TFunction, status: unknown): string {
  const raw = valueText(status);
  let upper = raw.toUpperCase();
  if (upper === 'CANCELED') upper = 'CANCELLED';
  if (KNOWN_STATUSES.has(upper)) return t(`status.${upper}` as DictKey);
  return raw !== '' ? raw : t('hd.dash');
}

export function yesNo(t: TFunction, v: unknown): string {
  if (v === true) return t('hd.yes');
  if (v === false) return t('hd.no');
  return t('hd.dash');
}

export function connectorLabel(t: TFunction, code: unknown): string {
  const raw = valueText(code);
  if (raw === '') return t('hd.dash');
  return own(CONNECTORS, raw) ?? raw;
}

/** Solid fuels are counted in kilograms, every other fuel in litres. */
export function isSolidFuel(code: unknown): boolean {
  const f = valueText(code).toUpperCase();
  return f.startsWith('PELLET') || f.startsWith('COAL') || f === 'EKOGROSZEK' || f === 'OTHER';
}

type RowBuilder = (t: TFunction, d: Details) => Array<DetailRow | false>;

const row = (t: TFunction, key: DictKey, value: string): DetailRow => ({ label: t(key), value });

function brandModel(t: TFunction, brand: unknown, model: unknown): string {
  const text = `${valueText(brand)} ${valueText(model)}`.trim();
  return text === '' ? t('hd.dash') : text;
}

const TABLES: Record<string, RowBuilder> = {
  heatingFuelDelivery: (t, d) => {
    const solid = isSolidFuel(d.fuel_type);
    const hose = coalesce(d.required_hose_length_meters, d.required_hose_length);
    return [
      row(t, 'hd.fuel', fuelLabel(t, d.fuel_type)),
      row(t, 'hd.qtyOrdered', orDash(t, d.quantity) + (solid ? ' kg' : ' l')),
      solid && isSet(d.packaging) && row(t, 'hd.packaging', packagingLabel(t, d.packaging)),
      solid && row(t, 'hd.hds', yesNo(t, d.needs_hds_unloading === true)),
      solid && row(t, 'hd.palletJack', yesNo(t, d.needs_pallet_jack === true)),
      !solid &&
        present(d.current_tank_level_percent) &&
        row(t, 'hd.tankLevel', orDash(t, d.current_tank_level_percent) + '%'),
      !solid &&
        present(hose) &&
        valueText(hose) !== '' &&
        Number(hose) !== 0 &&
        row(t, 'hd.hose', orDash(t, hose) + ' m'),
    ];
  },
  lpgAutogasDelivery: (t, d) => [
    row(t, 'hd.quantity', orDash(t, coalesce(d.quantity_liters, d.quantity)) + ' l'),
    row(t, 'hd.connector', connectorLabel(t, d.connector_type)),
  ],
  gasCylinderDelivery: (t, d) => [
    row(t, 'hd.cylinders', `${enumLabel(t, 'cyl', d.cylinder_type)} × ${orDash(t, d.quantity_pieces)}`),
  ],
  heatPumpService: (t, d) => {
    const hi = d.heating_installation;
    const hiSet = isSet(hi);
    const indoor = field(hi, 'heat_pump_indoor_serial');
    const outdoor = field(hi, 'heat_pump_outdoor_serial');
    const refrigerant = field(hi, 'refrigerant_type');
    const nextService = field(hi, 'next_service_date');
    return [
      row(t, 'hd.category', enumLabel(t, 'svc', d.service_category, SERVICE_CATEGORY_ALIASES)),
      row(
        t,
        'hd.device',
        brandModel(t, coalesce(d.heat_pump_brand, d.brand), coalesce(d.heat_pump_model, d.model)),
      ),
      hiSet &&
        (isSet(indoor) || isSet(outdoor)) &&
        row(t, 'hd.serials', `${orDash(t, indoor)} / ${orDash(t, outdoor)}`),
      hiSet && row(t, 'hd.splitMono', field(hi, 'is_split') === true ? t('hp.split') : t('hp.monoblock')),
      hiSet &&
        isSet(refrigerant) &&
        row(t, 'hd.refrigerant', `${valueText(refrigerant)} (${orDash(t, field(hi, 'refrigerant_weight_kg'))} kg)`),
      hiSet && isSet(nextService) && row(t, 'hd.nextService', valueText(nextService).split('T')[0]),
      isSet(d.error_code) && row(t, 'hd.errorCode', valueText(d.error_code)),
    ];
  },
  heatPumpInstallation: (t, d) => [
    isSet(d.pump_type) && row(t, 'hd.device', enumLabel(t, 'hp_type', d.pump_type)),
    positive(d.building_area_m2) && row(t, 'hd.buildingArea', `${valueText(d.building_area_m2)} m²`),
    isSet(d.heating_emitter_type) && row(t, 'hd.emitterType', enumLabel(t, 'emitter', d.heating_emitter_type)),
    isSet(d.thermal_insulation_status) &&
      row(t, 'hd.insulation', enumLabel(t, 'insul', d.thermal_insulation_status)),
    row(t, 'hd.needsCwuTank', yesNo(t, d.needs_cwu_tank === true)),
    positive(d.estimated_power_kw) && row(t, 'hd.estimatedPower', `${valueText(d.estimated_power_kw)} kW`),
    isSet(d.preferred_brand) && row(t, 'hd.preferredBrand', valueText(d.preferred_brand)),
  ],
  boilerService: (t, d) => [
    row(t, 'hd.boiler', enumLabel(t, 'boiler', d.boiler_type)),
    row(
      t,
      'hd.brandPower',
      `${orDash(t, coalesce(d.boiler_brand, d.brand))} · ${orDash(t, coalesce(d.boiler_power_kw, d.power_kw))} kW`,
    ),
  ],
  boilerInstallation: (t, d) => [
    isSet(d.boiler_type) && row(t, 'hd.boiler', enumLabel(t, 'boiler_inst', d.boiler_type)),
    positive(d.building_area_m2) && row(t, 'hd.buildingArea', `${valueText(d.building_area_m2)} m²`),
    row(t, 'hd.hasChimneyLiner', yesNo(t, d.has_chimney_liner === true)),
    row(t, 'hd.requiresOldBoilerDismantling', yesNo(t, d.requires_old_boiler_dismantling === true)),
    isSet(d.preferred_brand) && row(t, 'hd.preferredBrand', valueText(d.preferred_brand)),
  ],
  heatingSystemService: (t, d) => [
    row(t, 'hd.problem', enumLabel(t, 'issue', d.issue_type)),
    present(d.affected_rooms) && row(t, 'hd.rooms', orDash(t, d.affected_rooms)),
    isSet(d.symptoms_description) && row(t, 'hd.symptoms', valueText(d.symptoms_description)),
  ],
  acService: (t, d) => [
    row(t, 'hd.category', enumLabel(t, 'svc', d.service_category, SERVICE_CATEGORY_ALIASES)),
    (isSet(d.ac_brand) || isSet(d.ac_model)) && row(t, 'hd.device', brandModel(t, d.ac_brand, d.ac_model)),
    positive(d.units_count) && row(t, 'hd.unitsCount', valueText(d.units_count)),
    isSet(d.error_code) && row(t, 'hd.errorCode', valueText(d.error_code)),
    isSet(d.symptoms_description) && row(t, 'hd.symptoms', valueText(d.symptoms_description)),
  ],
  acInstallation: (t, d) => [
    isSet(d.building_type) && row(t, 'hd.buildingType', enumLabel(t, 'bldg', d.building_type)),
    isSet(d.outdoor_unit_placement) &&
      row(t, 'hd.unitPlacement', enumLabel(t, 'place', d.outdoor_unit_placement)),
    positive(d.rooms_count) && row(t, 'hd.rooms', valueText(d.rooms_count)),
    positive(d.approx_pipe_distance_meters) &&
      row(t, 'hd.pipeDistance', `${valueText(d.approx_pipe_distance_meters)} m`),
    row(t, 'hd.powerSupply', yesNo(t, d.power_supply_available === true)),
    isSet(d.preferred_brand) && row(t, 'hd.preferredBrand', valueText(d.preferred_brand)),
  ],
  pvInstallation: (t, d) => [
    isSet(d.roof_type) && row(t, 'hd.roofType', enumLabel(t, 'roof', d.roof_type)),
    positive(d.estimated_power_kw) && row(t, 'hd.estimatedPower', `${valueText(d.estimated_power_kw)} kWp`),
    positive(d.annual_consumption_kwh) &&
      row(t, 'hd.annualConsumption', `${valueText(d.annual_consumption_kwh)} kWh`),
    isSet(d.building_phase) && row(t, 'hd.buildingPhase', enumLabel(t, 'phase', d.building_phase)),
    row(t, 'hd.energyStorage', yesNo(t, d.needs_energy_storage === true)),
  ],
  pvService: (t, d) => [
    isSet(d.inverter_brand) && row(t, 'hd.inverterBrand', valueText(d.inverter_brand)),
    positive(d.installation_power_kw) &&
      row(t, 'hd.estimatedPower', `${valueText(d.installation_power_kw)} kWp`),
    isSet(d.error_code) && row(t, 'hd.errorCode', valueText(d.error_code)),
    isSet(d.symptoms_description) && row(t, 'hd.symptoms', valueText(d.symptoms_description)),
  ],
};

function defaultRows(t: TFunction, d: Details): DetailRow[] {
  const rows: DetailRow[] = [];
  for (const key of Object.keys(d)) {
    const v = d[key];
    if (key === 'id' || v === null || v === undefined || typeof v === 'object') continue;
    rows.push({
      label: key.split('_').join(' '),
      value: typeof v === 'boolean' ? yesNo(t, v) : valueText(v),
    });
  }
  return rows;
}

/** The labelled rows of a request's details for its type. */
export function detailRows(t: TFunction, type: string | null | undefined, details: unknown): DetailRow[] {
  if (!isObject(details)) return [];
  const table = type ? TABLES[type] : undefined;
  if (!table || !Object.prototype.hasOwnProperty.call(TABLES, type as string)) return defaultRows(t, details);
  return table(t, details).filter((r): r is DetailRow => r !== false);
}
