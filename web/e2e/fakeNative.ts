// The native side as the browser tests see it: the test fake of the bridge
// with a small in-memory core behind it. Built into one script and injected
// into the page before the page's own scripts run. Its state lives in the
// tab's session storage, so it survives a reload.
import { deferred, installFakeBridge, type Deferred } from '../src/testing/fakeBridge';
import { CLUSTER_DETAIL, detailRequest, PROPANE_CLUSTER, SAMPLE_LIST, SOLO_DETAIL } from '../tests/fixtures';
import type { HistoryOrder, PublicSettings, RouteSlot, ServiceRequestDetails } from '../src/types';

/** What "requests_list" answers: the sample list, nothing, or the no-base failure. */
type ListMode = 'full' | 'empty' | 'fail';

interface CoreState {
  signedIn: boolean;
  language: string;
  online?: boolean;
  list?: ListMode;
  /** Request ids with a quote sent. */
  offered?: number[];
  /** The failure text of "requests_list" in mode "fail". */
  failText?: string;
  /** The service base and radius as stored. */
  base?: { label: string; latitude: number; longitude: number } | null;
  radius?: number;
  /** A company account that may have employees. */
  employer?: boolean;
  slots?: RouteSlot[];
  /** The in-progress job of "My jobs" as the core last read it. */
  job?: ServiceRequestDetails;
  autostart?: boolean;
}

const PLACES = [
  { label: 'Kraków, województwo małopolskie', latitude: 50.06143, longitude: 19.93658 },
  { label: 'Krosno, województwo podkarpackie', latitude: 49.68239, longitude: 21.76554 },
  { label: 'Rzeszów, województwo podkarpackie', latitude: 50.04132, longitude: 21.99901 },
];

const ADDRESSES = [
  {
    id: 1,
    label: 'Gaz-Serwis Sp. z o.o., Długa 12, 31-146 Kraków',
    company_name: 'Gaz-Serwis Sp. z o.o.',
    street_with_number: 'Długa 12',
    postal_code: '31-146',
    city: 'Kraków',
    is_invoice_address: true,
    is_branch_address: false,
  },
  {
    id: 2,
    label: 'Oddział Tarnów, Krakowska 5',
    company_name: null,
    street_with_number: 'Krakowska 5',
    postal_code: '33-100',
    city: 'Tarnów',
    is_invoice_address: false,
    is_branch_address: true,
  },
];

const ADDRESS_PLACES: Record<number, { latitude: number; longitude: number }> = {
  1: { latitude: 50.06465, longitude: 19.94498 },
  2: { latitude: 50.01381, longitude: 20.98698 },
};

const JOB_ID = 301;

const HISTORY: HistoryOrder[] = [
  {
    id: JOB_ID,
    emergency_type: 'heatingFuelDelivery',
    emergency_status: 'IN_PROGRESS',
    description: 'Dostawa 2000 l propanu, wjazd od ulicy bocznej.',
    latitude: 50.06,
    longitude: 19.94,
    created_at: 'TODAY',
    updated_at: null,
    customer_city: 'Wieliczka',
    customer_name: 'Anna Nowak',
    assigned_driver_label: 'Piotr Wiśniewski',
    assigned_driver_inactive: false,
  },
  {
    id: 288,
    emergency_type: 'boilerService',
    emergency_status: 'COMPLETED',
    description: null,
    latitude: 50.1,
    longitude: 19.9,
    created_at: 'TODAY',
    updated_at: null,
    customer_city: 'Kraków',
    customer_name: 'Jan Zieliński',
    assigned_driver_label: null,
    assigned_driver_inactive: false,
  },
  {
    id: 250,
    emergency_type: 'heatPumpService',
    emergency_status: 'CANCELLED',
    description: 'Pompa ciepła nie grzeje wody użytkowej.',
    latitude: 50.1,
    longitude: 19.9,
    created_at: 'TODAY',
    updated_at: null,
    customer_city: null,
    customer_name: null,
    assigned_driver_label: 'ekipa@firma.pl',
    assigned_driver_inactive: true,
  },
];

const FIRST_SLOT: RouteSlot = {
  id: 41,
  provider_id: 7,
  origin_label: 'Kraków',
  origin_lat: 50.06143,
  origin_lng: 19.93658,
  dest_label: 'Nowy Sącz',
  dest_lat: 49.62177,
  dest_lng: 20.69705,
  travel_date: '2026-03-10',
  time_hint: 'przed południem',
  commodity: 'PROPANE',
  packaging: 'BULK',
  free_qty: 1800,
  qty_unit: 'l',
  free_stops: 3,
  notes: null,
  status: 'OPEN',
};

const DEFAULT_SLOTS: RouteSlot[] = [FIRST_SLOT, { ...FIRST_SLOT, id: 37, dest_label: 'Tarnów', time_hint: null, status: 'FULL' }];

const NO_BASE = 'Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).';

const KEY = 'brv-e2e-core';

function load(): CoreState {
  try {
    const raw = sessionStorage.getItem(KEY);
    if (raw) return JSON.parse(raw) as CoreState;
  } catch {
    // a fresh state below
  }
  return { signedIn: false, language: 'pl' };
}

// The script also runs in blank pages, which have no storage of their own.
if (location.protocol === 'http:' || location.protocol === 'https:') install();

function install(): void {
  const state = load();
  const save = () => sessionStorage.setItem(KEY, JSON.stringify(state));

  const authState = () =>
    state.signedIn
      ? {
          logged_in: true,
          email: 'jan@firma.pl',
          user_type: 'provider',
          user_id: 7,
          display_name: 'Jan Kowalski',
          is_national: false,
          parent_provider_id: null,
          allow_employees: state.employer === true,
        }
      : {
          logged_in: false,
          email: null,
          user_type: null,
          user_id: null,
          display_name: null,
          is_national: null,
          parent_provider_id: null,
          allow_employees: null,
        };

  const publicSettings = (): PublicSettings => ({
    api_base_url: 'https://api.example.test',
    base_latitude: state.base?.latitude ?? null,
    base_longitude: state.base?.longitude ?? null,
    base_label: state.base?.label ?? null,
    radius_km: state.radius ?? 50,
    sound_enabled: true,
    start_minimized: false,
    language: state.language,
  });

  const job = (): ServiceRequestDetails =>
    state.job ??
    detailRequest({
      id: JOB_ID,
      emergency_type: 'heatingFuelDelivery',
      emergency_status: 'IN_PROGRESS',
      description: 'Dostawa 2000 l propanu, wjazd od ulicy bocznej.',
      details: { fuel_type: 'PROPANE', quantity: 2000 },
    });

  const setSlotStatus = (id: number, status: string) => {
    const all = state.slots ?? DEFAULT_SLOTS;
    state.slots = all.map((x) => (x.id === id ? { ...x, status } : x));
    save();
    return state.slots.find((x) => x.id === id);
  };

  // The test may hold back the start-up settings read to see the page switch.
  let settingsGate: Deferred<void> | null = null;

  const fake = installFakeBridge({
    auth_state: () => authState(),
    auth_login_password: (args) => {
      if (args.password !== 'tajne') throw 'Nieprawidłowy email lub hasło.';
      state.signedIn = true;
      save();
      // the core announces the new session as well
      setTimeout(() => fake.emit('auth:changed', authState()), 0);
      return authState();
    },
    auth_logout: () => {
      state.signedIn = false;
      save();
      setTimeout(() => fake.emit('auth:changed', authState()), 0);
      return null;
    },
    settings_get: async () => {
      if (settingsGate) await settingsGate.promise;
      return publicSettings();
    },
    settings_set: (args) => {
      const s = args.settings as PublicSettings;
      state.language = s.language === 'en' ? 'en' : 'pl';
      state.base =
        s.base_latitude !== null && s.base_longitude !== null
          ? { label: s.base_label ?? '', latitude: s.base_latitude, longitude: s.base_longitude }
          : null;
      state.radius = Math.min(200, Math.max(10, s.radius_km));
      save();
      return publicSettings();
    },
    auth_forgot_password: (args) => {
      if (String(args.email).startsWith('blad@')) throw 'Błąd serwera (500):\nspróbuj ponownie później';
      return { ok: true };
    },
    requests_list: () => {
      const mode = state.list ?? 'full';
      if (mode === 'fail') throw state.failText ?? NO_BASE;
      if (mode === 'empty') return [];
      const offered = new Set(state.offered ?? []);
      return SAMPLE_LIST.map((r) => ({ ...r, already_offered: offered.has(r.id) }));
    },
    online_get: () => state.online ?? true,
    online_sync: () => state.online ?? true,
    online_set: (args) => {
      state.online = args.online === true;
      save();
      return state.online;
    },
    ws_status: () => ({ status: state.online === false ? 'disconnected' : 'connected', retry_in_s: null }),
    request_get: (args) => {
      const id = Number(args.id);
      if (id === SOLO_DETAIL.id) return SOLO_DETAIL;
      if (PROPANE_CLUSTER.stops.some((s) => s.request_id === id)) return { ...CLUSTER_DETAIL, id };
      if (id === JOB_ID) return job();
      throw 'Nie znaleziono zgłoszenia.';
    },
    cluster_get: () => PROPANE_CLUSTER,
    payment_preferences_get: () => ({
      accept_cash: true,
      accept_online: false,
      accept_klarna: false,
      stripe_onboarding_completed: false,
    }),
    offer_create: (args) => {
      const form = args.form as { assistance_request_id: number };
      state.offered = [...(state.offered ?? []), form.assistance_request_id];
      save();
      return null;
    },
    cluster_offer_create: () => {
      state.offered = [...(state.offered ?? []), ...PROPANE_CLUSTER.stops.map((s) => s.request_id)];
      save();
      return null;
    },
    open_external: () => null,
    orders_history: () => {
      // Every order was made today, in the tab's own time zone.
      const d = new Date();
      const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      return HISTORY.map((o, i) => ({ ...o, created_at: `${today}T${String(8 + i).padStart(2, '0')}:15:00` }));
    },
    'plugin:dialog|open': () => '/home/jan/Dokumenty/eksport',
    export_orders_csv: (args) => {
      const o = args.options as { directory: string; date_from: string; date_to: string; include_completed: boolean; include_open: boolean };
      const files: string[] = [];
      if (o.include_completed) files.push(`${o.directory}/zrealizowane_${o.date_from}_${o.date_to}.csv`);
      if (o.include_open) files.push(`${o.directory}/niezrealizowane_${o.date_from}_${o.date_to}.csv`);
      return { files, completed_count: o.include_completed ? 1 : 0, open_count: o.include_open ? 2 : 0 };
    },
    places_search: (args) => {
      const q = String(args.query).toLowerCase();
      return PLACES.filter((p) => p.label.toLowerCase().startsWith(q.slice(0, 3)));
    },
    provider_addresses: () => ADDRESSES,
    use_provider_address: (args) => {
      const a = ADDRESSES.find((x) => x.id === args.addressId);
      if (!a) throw 'Nie znaleziono adresu.';
      state.base = { label: a.label, ...ADDRESS_PLACES[a.id] };
      save();
      return publicSettings();
    },
    provider_profile: () => ({
      provider_role: 'both',
      propane_delivery: true,
      solid_fuels_delivery: true,
      lpg_autogas_delivery: false,
      cylinder_delivery: true,
      heat_pump_service: true,
      heat_pump_installation: false,
      boiler_service: true,
      boiler_installation: false,
      heating_system_service: false,
      ac_service: false,
      ac_installation: false,
      pv_service: false,
      pv_installation: false,
      heat_pump_brands: 'Viessmann, Daikin',
      solid_fuel_types: 'pellet, ekogroszek',
      ac_brands: null,
      pv_inverter_brands: null,
      has_fgas_certificate: false,
      fgas_certificate_number: null,
      has_sep_certificate: false,
      sep_certificate_number: null,
    }),
    payment_preferences_set: (args) => ({
      accept_cash: args.acceptCash ?? true,
      accept_online: args.acceptOnline ?? false,
      accept_klarna: args.acceptKlarna ?? false,
      stripe_onboarding_completed: false,
    }),
    list_driver_contacts: () => [
      { id: 5, name: 'Piotr Wiśniewski', email: 'piotr@gaz-serwis.pl' },
      { id: 6, name: '', email: 'ekipa@gaz-serwis.pl' },
    ],
    list_employees: () => [
      { id: 31, first_name: 'Ewa', last_name: 'Kowalczyk', email: 'ewa@gaz-serwis.pl' },
      { id: 32, first_name: null, last_name: null, email: 'marek@gaz-serwis.pl' },
    ],
    assign_driver: (args) => {
      state.job = { ...job(), assigned_user_id: (args.assignedUserId as number | null) ?? null };
      save();
      return job();
    },
    send_fulfillment_link: (args) => {
      state.job = {
        ...job(),
        fulfillment_driver_email: String(args.email),
        fulfillment_driver_name: (args.name as string | null) ?? null,
        fulfillment_link_active: true,
        fulfillment_token_sent_at: new Date().toISOString(),
      };
      save();
      return { url: 'https://brivolta.example/f/7c1e9a' };
    },
    revoke_fulfillment_link: () => {
      state.job = { ...job(), fulfillment_link_active: false };
      save();
      return {};
    },
    route_slots_mine: () => state.slots ?? DEFAULT_SLOTS,
    route_slot_create: (args) => {
      const form = args.form as Omit<RouteSlot, 'id' | 'provider_id' | 'status'>;
      const created: RouteSlot = { ...form, id: 50 + (state.slots?.length ?? 0), provider_id: 7, status: 'OPEN' };
      state.slots = [created, ...(state.slots ?? DEFAULT_SLOTS)];
      save();
      return created;
    },
    route_slot_cancel: (args) => setSlotStatus(Number(args.id), 'CANCELLED'),
    route_slot_mark_full: (args) => setSlotStatus(Number(args.id), 'FULL'),
    'plugin:autostart|is_enabled': () => state.autostart === true,
    'plugin:autostart|enable': () => {
      state.autostart = true;
      save();
      return null;
    },
    'plugin:autostart|disable': () => {
      state.autostart = false;
      save();
      return null;
    },
    'plugin:notification|is_permission_granted': () => true,
    'plugin:notification|request_permission': () => 'granted',
  });

  const control = {
    calls: () => fake.calls.map((c) => ({ cmd: c.cmd, args: c.args })),
    emit: (event: string, payload: unknown) => fake.emit(event, payload),
    listeners: (event: string) => fake.activeListeners(event),
    setStored: (next: Partial<CoreState>) => {
      Object.assign(state, next);
      save();
    },
    holdSettings: () => {
      settingsGate = deferred<void>();
      sessionStorage.setItem(`${KEY}-hold`, '1');
    },
    releaseSettings: () => {
      sessionStorage.removeItem(`${KEY}-hold`);
      settingsGate?.resolve();
      settingsGate = null;
    },
  };
  if (sessionStorage.getItem(`${KEY}-hold`)) settingsGate = deferred<void>();

  (window as unknown as { __e2e: typeof control }).__e2e = control;
}
