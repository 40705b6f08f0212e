import { describe, expect, it } from 'vitest';
import { tFor, type Locale } from '../src/i18n';
import {
  commodityTitle,
  connectorLabel,
  detailRows,
  enumLabel,
  fuelLabel,
  isLiquidCommodity,
  isSolidFuel,
  packagingLabel,
  statusLabel,
  yesNo,
} from '../src/lib/labels';

const en = tFor('en');
const pl = tFor('pl');

describe('code labels', () => {
  it.each([
    // [locale, function, input, expected]
    ['en', 'fuel', 'PELLET_OAK', 'Pellet'],
    ['en', 'fuel', 'COAL_NUT', 'Nut coal'],
    ['pl', 'fuel', 'COAL_LARGE', 'Węgiel orzech'],
    ['pl', 'fuel', 'PROPANE_BUTANE', 'Propan-butan'],
    ['en', 'fuel', 'WOOD', 'WOOD'],
    ['en', 'fuel', null, '—'],
    ['en', 'fuel', '', '—'],
    ['en', 'pack', 'BAGGED_15KG', 'Bags'],
    ['pl', 'pack', 'BULK', 'Luz / cysterna'],
    ['pl', 'pack', 'SACK', 'SACK'],
  ] as Array<[Locale, 'fuel' | 'pack', string | null, string]>)('%s %s(%j) → %s', (locale, fn, code, expected) => {
    const t = tFor(locale);
    expect(fn === 'fuel' ? fuelLabel(t, code) : packagingLabel(t, code)).toBe(expected);
  });

  it('uses an alias only for the lookup and shows the raw code on a miss', () => {
    expect(enumLabel(en, 'svc', 'REPAIR', { REPAIR: 'FAILURE_REPAIR' })).toBe('Failure repair');
    expect(enumLabel(en, 'svc', 'REPAIR')).toBe('REPAIR');
    expect(enumLabel(en, 'fuel', 'X', { X: 'NOPE' })).toBe('X');
    expect(enumLabel(en, 'phase', '3_PHASE')).toBe('3-phase');
    expect(enumLabel(pl, 'cyl', 7)).toBe('7');
  });

  it.each([
    ['en', 'PROPANE', null, 'Propane · —'],
    ['pl', 'PELLET', 'BIG_BAG', 'Pellet · Big-bag'],
    ['en', 'EKOGROSZEK', 'BAGGED', 'Ekogroszek · Bags'],
  ] as Array<[Locale, string, string | null, string]>)('commodityTitle %s %s %s', (locale, c, p, expected) => {
    expect(commodityTitle(tFor(locale), c, p)).toBe(expected);
  });

  it.each([
    ['en', 'canceled', 'Cancelled'],
    ['pl', 'CaNcElEd', 'Anulowane'],
    ['en', 'in_progress', 'In progress'],
    ['pl', 'PENDING', 'Oczekujące'],
    ['en', 'completed', 'Completed'],
    ['en', 'on_hold', 'on_hold'],
    ['en', null, '—'],
    ['pl', '', '—'],
  ] as Array<[Locale, string | null, string]>)('statusLabel %s %j → %s', (locale, s, expected) => {
    expect(statusLabel(tFor(locale), s)).toBe(expected);
  });

  it('tells liquid commodities and solid fuels apart', () => {
    expect(['PROPANE', 'PROPANE_BUTANE', 'HEAVY_OIL'].map(isLiquidCommodity)).toEqual([true, true, true]);
    expect(['propane', 'PELLET', '', null].map(isLiquidCommodity)).toEqual([false, false, false, false]);
    expect(['pellet_pine', 'COAL_CUBE', 'EKOGROSZEK', 'other'].map(isSolidFuel)).toEqual([true, true, true, true]);
    expect(['HEAVY_OIL', 'EKOGROSZEK_X', '', undefined].map(isSolidFuel)).toEqual([false, false, false, false]);
  });

  it('reads yes/no and connectors', () => {
    expect([true, false, null, 'true', 1].map((v) => yesNo(pl, v))).toEqual(['Tak', 'Nie', '—', '—', '—']);
    expect(['ACME', 'BAYONET', 'DISH', 'dish', 'EURO', '', null].map((v) => connectorLabel(en, v))).toEqual([
      'ACME', 'Bayonet', 'Dish', 'dish', 'EURO', '—', '—',
    ]);
  });
});

type Rows = Array<[string, string]>;
const rows = (locale: Locale, type: string | null, details: unknown): Rows =>
  detailRows(tFor(locale), type, details).map((r) => [r.label, r.value]);

describe('detailRows', () => {
  const cases: Array<[string, Locale, string | null, unknown, Rows]> = [
    [
      'solid fuel delivery with aliases',
      'en',
      'heatingFuelDelivery',
      { fuel_type: 'PELLET_PINE', quantity: 1200, packaging: 'BAGGED_15KG', current_tank_level_percent: 40 },
      [['Fuel', 'Pellet'], ['Ordered quantity', '1200 kg'], ['Packaging', 'Bags'], ['HDS unloading', 'No'], ['Pallet jack', 'No']],
    ],
    [
      'solid fuel without packaging, HDS needed',
      'pl',
      'heatingFuelDelivery',
      { fuel_type: 'COAL_NUT', quantity: 3000, packaging: '', needs_hds_unloading: true, needs_pallet_jack: 'yes' },
      [['Paliwo', 'Węgiel orzech'], ['Ilość zamówiona', '3000 kg'], ['Rozładunek HDS', 'Tak'], ['Paleciak', 'Nie']],
    ],
    [
      'liquid fuel with zero tank level and zero hose',
      'en',
      'heatingFuelDelivery',
      { fuel_type: 'HEAVY_OIL', quantity: 2000, current_tank_level_percent: 0, required_hose_length_meters: 0, required_hose_length: 30 },
      [['Fuel', 'Heavy oil'], ['Ordered quantity', '2000 l'], ['Tank level', '0%']],
    ],
    [
      'liquid fuel with only the older hose key',
      'en',
      'heatingFuelDelivery',
      { fuel_type: 'PROPANE', required_hose_length: 25, packaging: 'BULK' },
      [['Fuel', 'Propane'], ['Ordered quantity', '— l'], ['Required hose', '25 m']],
    ],
    [
      'liquid fuel with a blank hose text',
      'pl',
      'heatingFuelDelivery',
      { fuel_type: 'PROPANE', quantity: 2.5, required_hose_length_meters: '' },
      [['Paliwo', 'Propan'], ['Ilość zamówiona', '2.5 l']],
    ],
    [
      'LPG delivery',
      'en',
      'lpgAutogasDelivery',
      { quantity: 50, quantity_liters: 60, connector_type: 'BAYONET' },
      [['Quantity', '60 l'], ['Connector', 'Bayonet']],
    ],
    [
      'LPG delivery without anything',
      'pl',
      'lpgAutogasDelivery',
      {},
      [['Ilość', '— l'], ['Złącze', '—']],
    ],
    [
      'cylinders',
      'pl',
      'gasCylinderDelivery',
      { cylinder_type: 'CYLINDER_11KG_PROPANE', quantity_pieces: 3 },
      [['Butle', 'Butla 11 kg propan × 3']],
    ],
    [
      'heat pump service without installation record',
      'en',
      'heatPumpService',
      { service_category: 'REPAIR', brand: 'Daikin', heat_pump_model: 'Altherma', error_code: 'U4' },
      [['Category', 'Failure repair'], ['Device', 'Daikin Altherma'], ['Error code', 'U4']],
    ],
    [
      'heat pump service with an empty installation record',
      'en',
      'heatPumpService',
      { service_category: 'ANNUAL_INSPECTION', heating_installation: {} },
      [['Category', 'Annual inspection'], ['Device', '—'], ['Design type', 'Monoblock']],
    ],
    [
      'heat pump service with a full installation record',
      'pl',
      'heatPumpService',
      {
        service_category: 'X',
        heat_pump_brand: 'Panasonic',
        error_code: 0,
        heating_installation: {
          heat_pump_indoor_serial: 'IDU1',
          is_split: true,
          next_service_date: '2025-03-01T00:00:00Z',
          refrigerant_type: 'R32',
        },
      },
      [
        ['Kategoria', 'X'],
        ['Urządzenie', 'Panasonic'],
        ['SN (IDU / ODU)', 'IDU1 / —'],
        ['Typ konstrukcji', 'Split'],
        ['Czynnik chłodniczy', 'R32 (— kg)'],
        ['Planowany przegląd', '2025-03-01'],
      ],
    ],
    [
      'heat pump service: a date without time shows unchanged',
      'en',
      'heatPumpService',
      { heating_installation: { next_service_date: '2025-03-01', refrigerant_weight_kg: 2 } },
      [['Category', '—'], ['Device', '—'], ['Design type', 'Monoblock'], ['Planned service', '2025-03-01']],
    ],
    [
      'heat pump installation',
      'en',
      'heatPumpInstallation',
      { pump_type: 'AIR_WATER_SPLIT', building_area_m2: '150', heating_emitter_type: 'MIXED', estimated_power_kw: 0, preferred_brand: '' },
      [['Device', 'Air-to-water Split'], ['Building area', '150 m²'], ['Heat emitters', 'Mixed (underfloor + radiators)'], ['DHW storage tank', 'No']],
    ],
    [
      'boiler service',
      'pl',
      'boilerService',
      { boiler_type: 'GAS', brand: 'Vaillant', boiler_power_kw: 24 },
      [['Kocioł', 'Gazowy'], ['Marka / moc', 'Vaillant · 24 kW']],
    ],
    [
      'boiler service without data',
      'en',
      'boilerService',
      {},
      [['Boiler', '—'], ['Brand / power', '— · — kW']],
    ],
    [
      'boiler installation',
      'en',
      'boilerInstallation',
      { boiler_type: 'ECO_PEA_COAL', building_area_m2: -5, has_chimney_liner: true, preferred_brand: 'Defro' },
      [['Boiler', 'Eco-pea coal'], ['Chimney liner', 'Yes'], ['Dismantle old boiler', 'No'], ['Preferred brand', 'Defro']],
    ],
    [
      'heating system service',
      'pl',
      'heatingSystemService',
      { issue_type: 'LEAK', affected_rooms: '', symptoms_description: 'kapie' },
      [['Problem', 'Wyciek'], ['Pomieszczenia', '—'], ['Objawy', 'kapie']],
    ],
    [
      'AC service',
      'en',
      'acService',
      { service_category: 'ANNUAL_CLEANING', ac_model: 'X1', units_count: 2, symptoms_description: '' },
      [['Category', 'Cleaning & disinfection'], ['Device', 'X1'], ['Units count', '2']],
    ],
    [
      'AC installation',
      'en',
      'acInstallation',
      { building_type: 'HOUSE', outdoor_unit_placement: 'FACADE_HIGH', rooms_count: 3, approx_pipe_distance_meters: 4.5, power_supply_available: true },
      [['Building type', 'Single family house'], ['Outdoor unit location', 'Facade (high)'], ['Rooms', '3'], ['Pipe run distance', '4.5 m'], ['Power supply ready', 'Yes']],
    ],
    [
      'PV installation',
      'pl',
      'pvInstallation',
      { roof_type: 'FLAT', estimated_power_kw: 6.5, annual_consumption_kwh: 4000, building_phase: '3_PHASE' },
      [['Rodzaj dachu', 'Dach płaski'], ['Moc instalacji', '6.5 kWp'], ['Roczne zużycie', '4000 kWh'], ['Przyłącze', '3-fazowe'], ['Magazyn energii', 'Nie']],
    ],
    [
      'PV service',
      'en',
      'pvService',
      { inverter_brand: 'Fronius', installation_power_kw: 10, error_code: 'E1' },
      [['Inverter brand', 'Fronius'], ['System power', '10 kWp'], ['Error code', 'E1']],
    ],
    [
      'a type without a table',
      'en',
      'unknownType',
      { extra: { a: 1 }, fuel_level: 40, id: 5, list: [1], notes: '', nothing: null, urgent: true },
      [['fuel level', '40'], ['notes', ''], ['urgent', 'Yes']],
    ],
    [
      'no type: whole-number keys first',
      'pl',
      null,
      { b_c: false, 2: 'two', 1: 1.25 },
      [['1', '1.25'], ['2', 'two'], ['b c', 'Nie']],
    ],
    ['a type named like an object member', 'en', 'toString', { a: 1 }, [['a', '1']]],
  ];

  it.each(cases)('%s', (_name, locale, type, details, expected) => {
    expect(rows(locale, type, details)).toEqual(expected);
  });

  it.each([null, undefined, 'text', 5, [1, 2]])('details %j give no rows', (details) => {
    expect(rows('en', 'heatingFuelDelivery', details)).toEqual([]);
    expect(rows('en', null, details)).toEqual([]);
  });
});
