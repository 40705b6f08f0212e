// Marketplace records for the list, detail and quote tests (unit and
// browser level): a solo request and a propane delivery cluster of two stops
// whose members are split by another request.
import type { DeliveryClusterSummary, ServiceRequestDetails, ServiceRequestShort } from '../src/types';

export const PROPANE_CLUSTER: DeliveryClusterSummary = {
  id: 7,
  commodity: 'PROPANE',
  packaging: 'BULK',
  stop_count: 2,
  total_quantity: 1500,
  quantity_unit: 'l',
  locality: 'Kraków',
  stops: [
    { request_id: 201, quantity: 1000, needs_hds_unloading: false, needs_pallet_jack: false },
    { request_id: 203, quantity: 500, needs_hds_unloading: true, needs_pallet_jack: true },
  ],
};

/** The cluster as a list item carries it: a summary without the stops. */
const clusterSummary: DeliveryClusterSummary = { ...PROPANE_CLUSTER, stops: [] };

export function shortRequest(over: Partial<ServiceRequestShort> & { id: number }): ServiceRequestShort {
  return {
    type: 'heatingFuelDelivery',
    distance: 12.34,
    latitude: 50.06143,
    longitude: 19.93658,
    created_at: null,
    description: null,
    is_referred_client: false,
    already_offered: false,
    cluster: null,
    route_slot_id: null,
    route_slot: null,
    ...over,
  };
}

export const SAMPLE_LIST: ServiceRequestShort[] = [
  shortRequest({ id: 201, cluster: clusterSummary, already_offered: true }),
  shortRequest({
    id: 101,
    type: 'boilerService',
    distance: 8.25,
    created_at: '2026-03-05T09:30:00Z',
    description: 'Kocioł gaśnie po kilku minutach, proszę o pilny kontakt.',
    is_referred_client: true,
  }),
  shortRequest({ id: 203, cluster: clusterSummary, already_offered: false }),
];

export function detailRequest(over: Partial<ServiceRequestDetails> & { id: number }): ServiceRequestDetails {
  return {
    emergency_type: 'boilerService',
    emergency_status: 'PENDING',
    description: 'Kocioł gaśnie po kilku minutach.\nProszę o kontakt.',
    latitude: 50.2,
    longitude: 19.93658,
    details: { boiler_type: 'GAS', boiler_brand: 'Vaillant', boiler_power_kw: 24 },
    heating_installation: null,
    assigned_user_id: null,
    assigned_driver: null,
    fulfillment_driver_email: null,
    fulfillment_driver_name: null,
    fulfillment_token_sent_at: null,
    fulfillment_link_active: false,
    cluster: null,
    route_slot_id: null,
    route_slot: null,
    ...over,
  };
}

export const SOLO_DETAIL = detailRequest({ id: 101 });

export const CLUSTER_DETAIL = detailRequest({
  id: 201,
  emergency_type: 'heatingFuelDelivery',
  description: null,
  details: { fuel_type: 'PROPANE', quantity: 1000 },
  cluster: clusterSummary,
});
