// The native side as the browser tests see it: the test fake of the bridge
// with a small in-memory core behind it. Built into one script and injected
// into the page before the page's own scripts run. Its state lives in the
// tab's session storage, so it survives a reload.
import { deferred, installFakeBridge, type Deferred } from '../src/testing/fakeBridge';
import { CLUSTER_DETAIL, PROPANE_CLUSTER, SAMPLE_LIST, SOLO_DETAIL } from '../tests/fixtures';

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
}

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
          allow_employees: false,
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

  const publicSettings = () => ({
    api_base_url: 'https://api.example.test',
    base_latitude: null,
    base_longitude: null,
    base_label: null,
    radius_km: 50,
    sound_enabled: true,
    start_minimized: false,
    language: state.language,
  });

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
      const s = args.settings as { language?: string };
      state.language = s.language === 'en' ? 'en' : 'pl';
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
