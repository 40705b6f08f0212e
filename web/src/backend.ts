// The page's command wrapper: one method per core command, each returning the
// call's promise unchanged (the reply, or a rejection with the core's text).
import { invoke } from './bridge';
import { createSerialQueue } from './lib/queue';
import type {
  AuthState,
  ClusterOfferForm,
  CreateRouteSlotForm,
  DeliveryClusterSummary,
  DriverContact,
  ExportOrdersCsvOptions,
  ExportOrdersCsvResult,
  FulfillmentLinkResult,
  HistoryOrder,
  OfferForm,
  PaymentPreferences,
  PaymentPreferencesPatch,
  PlaceHit,
  ProviderAddressDto,
  ProviderProfile,
  PublicSettings,
  RouteSlot,
  ServiceRequestDetails,
  ServiceRequestShort,
  UserShort,
  WsStatus,
} from './types';

// Every read and write of the settings from the page (a company address
// adopted as the base included) passes through this queue, so that a
// read-modify-write (a language switch) cannot interleave with another write
// and lose it.
const settingsQueue = createSerialQueue();

const rawSettingsGet = () => invoke<PublicSettings>('settings_get');
const rawSettingsSet = (settings: PublicSettings) => invoke<PublicSettings>('settings_set', { settings });

function paymentArgs(prefs: PaymentPreferencesPatch): Record<string, boolean> {
  const args: Record<string, boolean> = {};
  if (prefs.accept_cash !== undefined) args.acceptCash = prefs.accept_cash;
  if (prefs.accept_online !== undefined) args.acceptOnline = prefs.accept_online;
  if (prefs.accept_klarna !== undefined) args.acceptKlarna = prefs.accept_klarna;
  return args;
}

export const backend = {
  authState: () => invoke<AuthState>('auth_state'),
  loginPassword: (email: string, password: string) =>
    invoke<AuthState>('auth_login_password', { email, password }),
  loginGoogle: () => invoke<AuthState>('auth_login_google'),
  forgotPassword: (email: string) => invoke<unknown>('auth_forgot_password', { email }),
  logout: () => invoke<null>('auth_logout'),

  settingsGet: () => settingsQueue.run(rawSettingsGet),
  settingsSet: (settings: PublicSettings) => settingsQueue.run(() => rawSettingsSet(settings)),
  placesSearch: (query: string) => invoke<PlaceHit[]>('places_search', { query }),
  providerAddresses: () => invoke<ProviderAddressDto[]>('provider_addresses'),
  // Adopting a company address writes the settings too, so it waits its turn
  // like every other settings write of the page.
  useProviderAddress: (addressId: number) =>
    settingsQueue.run(() => invoke<PublicSettings>('use_provider_address', { addressId })),
  exportOrdersCsv: (options: ExportOrdersCsvOptions) =>
    invoke<ExportOrdersCsvResult>('export_orders_csv', { options }),
  ordersHistory: () => invoke<HistoryOrder[]>('orders_history'),
  providerProfile: () => invoke<ProviderProfile>('provider_profile'),
  paymentPreferencesGet: () => invoke<PaymentPreferences>('payment_preferences_get'),
  paymentPreferencesSet: (prefs: PaymentPreferencesPatch) =>
    invoke<PaymentPreferences>('payment_preferences_set', paymentArgs(prefs)),

  requestsList: () => invoke<ServiceRequestShort[]>('requests_list'),
  requestGet: (id: number) => invoke<ServiceRequestDetails>('request_get', { id }),
  listEmployees: () => invoke<UserShort[]>('list_employees'),
  assignDriver: (requestId: number, assignedUserId: number | null) =>
    invoke<ServiceRequestDetails>('assign_driver', { requestId, assignedUserId }),
  sendFulfillmentLink: (requestId: number, email: string, name?: string | null) =>
    invoke<FulfillmentLinkResult>('send_fulfillment_link', { requestId, email, name: name ? name : null }),
  revokeFulfillmentLink: (requestId: number) => invoke<unknown>('revoke_fulfillment_link', { requestId }),
  listDriverContacts: () => invoke<DriverContact[]>('list_driver_contacts'),
  createDriverContact: (name: string, email: string) =>
    invoke<DriverContact>('create_driver_contact', { name, email }),
  updateDriverContact: (id: number, name: string, email: string) =>
    invoke<DriverContact>('update_driver_contact', { id, name, email }),
  deleteDriverContact: (id: number) => invoke<null>('delete_driver_contact', { id }),

  offerCreate: (form: OfferForm) => invoke<unknown>('offer_create', { form }),
  clusterGet: (id: number) => invoke<DeliveryClusterSummary>('cluster_get', { id }),
  clusterOfferCreate: (form: ClusterOfferForm) => invoke<unknown>('cluster_offer_create', { form }),
  routeSlotsMine: (status?: string | null) => invoke<RouteSlot[]>('route_slots_mine', { status: status ?? null }),
  routeSlotCreate: (form: CreateRouteSlotForm) => invoke<RouteSlot>('route_slot_create', { form }),
  routeSlotCancel: (id: number) => invoke<RouteSlot>('route_slot_cancel', { id }),
  routeSlotMarkFull: (id: number) => invoke<RouteSlot>('route_slot_mark_full', { id }),

  onlineGet: () => invoke<boolean>('online_get'),
  onlineSet: (online: boolean) => invoke<boolean>('online_set', { online }),
  onlineSync: () => invoke<boolean>('online_sync'),
  wsStatus: () => invoke<WsStatus>('ws_status'),
  openExternal: (url: string) => invoke<null>('open_external', { url }),
};

export type Backend = typeof backend;

/**
 * Reads the settings, changes them with `change` and stores the result, as
 * one step of the settings queue: no other settings read or write of the page
 * runs in between. Resolves with the stored settings.
 */
export function updateSettings(change: (current: PublicSettings) => PublicSettings): Promise<PublicSettings> {
  return settingsQueue.run(async () => rawSettingsSet(change(await rawSettingsGet())));
}
