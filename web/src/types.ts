// Records exchanged with the core's commands and events. Keys are the ones
// the core writes; the page reads only some of them.

export type Language = 'pl' | 'en';

export interface AuthState {
  logged_in: boolean;
  email?: string | null;
  user_type?: string | null;
  user_id?: number | null;
  display_name?: string | null;
  is_national?: boolean | null;
  parent_provider_id?: number | null;
  allow_employees?: boolean | null;
}

export interface PublicSettings {
  api_base_url: string;
  base_latitude: number | null;
  base_longitude: number | null;
  base_label: string | null;
  radius_km: number;
  sound_enabled: boolean;
  start_minimized: boolean;
  language: string;
}

export type WsStatusKind = 'disconnected' | 'connecting' | 'connected';

export interface WsStatus {
  status: WsStatusKind;
  retry_in_s?: number | null;
}

export interface RouteSlotSummary {
  id: number;
  origin_label: string | null;
  dest_label: string | null;
}

export interface ClusterStop {
  request_id: number;
  quantity: number;
  needs_hds_unloading: boolean;
  needs_pallet_jack: boolean;
}

export interface DeliveryClusterSummary {
  id: number;
  commodity: string | null;
  packaging: string | null;
  stop_count: number | null;
  total_quantity: number | null;
  quantity_unit: string | null;
  locality: string | null;
  stops: ClusterStop[];
  status?: string | null;
  share_url?: string | null;
}

export interface ServiceRequestShort {
  id: number;
  type: string | null;
  distance: number | null;
  latitude: number;
  longitude: number;
  created_at: string | null;
  description: string | null;
  is_referred_client: boolean;
  already_offered: boolean;
  cluster: DeliveryClusterSummary | null;
  route_slot_id: number | null;
  route_slot: RouteSlotSummary | null;
}

export interface AssignedDriver {
  kind: string | null;
  label: string | null;
  link_active: boolean;
}

export interface ServiceRequestDetails {
  id: number;
  emergency_type: string | null;
  emergency_status: string | null;
  description: string | null;
  latitude: number;
  longitude: number;
  details: unknown;
  heating_installation: unknown;
  assigned_user_id: number | null;
  assigned_driver: AssignedDriver | null;
  fulfillment_driver_email: string | null;
  fulfillment_driver_name: string | null;
  fulfillment_token_sent_at: string | null;
  fulfillment_link_active: boolean;
  cluster: DeliveryClusterSummary | null;
  route_slot_id: number | null;
  route_slot: RouteSlotSummary | null;
}

export interface UserShort {
  id: number | null;
  email: string | null;
  first_name: string | null;
  last_name: string | null;
}

export interface DriverContact {
  id: number;
  name: string;
  email: string;
}

export interface FulfillmentLinkResult {
  url: string;
  email?: string | null;
  sent?: boolean;
  sent_at?: string | null;
  assigned_driver?: AssignedDriver | null;
}

export interface PaymentPreferences {
  accept_cash: boolean;
  accept_online: boolean;
  accept_klarna: boolean;
  stripe_onboarding_completed: boolean;
  [key: string]: unknown;
}

export interface RouteSlot {
  id: number;
  provider_id: number | null;
  origin_label: string;
  origin_lat: number;
  origin_lng: number;
  dest_label: string;
  dest_lat: number;
  dest_lng: number;
  travel_date: string;
  time_hint: string | null;
  commodity: string;
  packaging: string;
  free_qty: number;
  qty_unit: string;
  free_stops: number;
  notes: string | null;
  status: string;
}

export interface PlaceHit {
  label: string;
  latitude: number;
  longitude: number;
}

export interface ProviderAddressDto {
  id: number;
  label: string;
  company_name: string | null;
  street_with_number: string | null;
  postal_code: string | null;
  city: string | null;
  is_invoice_address: boolean;
  is_branch_address: boolean;
}

export interface HistoryOrder {
  id: number;
  emergency_type: string | null;
  emergency_status: string | null;
  description: string | null;
  latitude: number | null;
  longitude: number | null;
  created_at: string | null;
  updated_at: string | null;
  customer_city: string | null;
  customer_name: string | null;
  assigned_driver_label: string | null;
  assigned_driver_inactive: boolean;
}

export interface ExportOrdersCsvOptions {
  directory: string;
  date_from: string;
  date_to: string;
  include_completed: boolean;
  include_open: boolean;
}

export interface ExportOrdersCsvResult {
  files: string[];
  completed_count: number;
  open_count: number;
}

export interface ProviderProfile {
  provider_role: string | null;
  propane_delivery: boolean;
  solid_fuels_delivery: boolean;
  lpg_autogas_delivery: boolean;
  cylinder_delivery: boolean;
  heat_pump_service: boolean;
  heat_pump_installation: boolean;
  boiler_service: boolean;
  boiler_installation: boolean;
  heating_system_service: boolean;
  ac_service: boolean;
  ac_installation: boolean;
  pv_service: boolean;
  pv_installation: boolean;
  heat_pump_brands: string | null;
  solid_fuel_types: string | null;
  ac_brands: string | null;
  pv_inverter_brands: string | null;
  has_fgas_certificate: boolean;
  fgas_certificate_number: string | null;
  has_sep_certificate: boolean;
  sep_certificate_number: string | null;
}

export interface OfferForm {
  assistance_request_id: number;
  approx_fulfillment_at: string;
  travel_cost_gross: number | null;
  assistance_cost_gross: number | null;
  description: string | null;
}

export interface ClusterOfferForm {
  cluster_id: number;
  unit_price_gross: number;
  drop_fee_gross: number;
  approx_fulfillment_at: string;
  description: string | null;
}

export interface CreateRouteSlotForm {
  origin_label: string;
  origin_lat: number;
  origin_lng: number;
  dest_label: string;
  dest_lat: number;
  dest_lng: number;
  travel_date: string;
  commodity: string;
  packaging: string;
  free_qty: number;
  qty_unit: string;
  free_stops: number;
  time_hint: string | null;
  notes: string | null;
}

/** Payment flags as the page keeps them; a missing key is not sent. */
export interface PaymentPreferencesPatch {
  accept_cash?: boolean;
  accept_online?: boolean;
  accept_klarna?: boolean;
}

export interface NewRequestPayload {
  id: number;
}

export interface OfferAcceptedPayload {
  order_id: number;
  offer_id: number | null;
}
