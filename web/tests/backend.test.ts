import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { backend, updateSettings } from '../src/backend';
import { deferred, installFakeBridge, type FakeBridge } from '../src/testing/fakeBridge';
import type { PublicSettings } from '../src/types';
import { settings } from './helpers';

describe('backend', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => fake.uninstall());

  const form = { assistance_request_id: 5, approx_fulfillment_at: 'x', travel_cost_gross: null, assistance_cost_gross: 1, description: null };
  const clusterForm = { cluster_id: 3, unit_price_gross: 5.5, drop_fee_gross: 0, approx_fulfillment_at: 'x', description: 'd' };
  const slotForm = {
    origin_label: 'A', origin_lat: 1, origin_lng: 2, dest_label: 'B', dest_lat: 3, dest_lng: 4,
    travel_date: '2025-03-07', commodity: 'PROPANE', packaging: 'BULK', free_qty: 500, qty_unit: 'l',
    free_stops: 2, time_hint: null, notes: null,
  };
  const exportOptions = { directory: '/tmp', date_from: '2025-01-01', date_to: '2025-01-31', include_completed: true, include_open: false };

  // method call → command and the exact argument object sent
  const cases: Array<[string, (b: typeof backend) => Promise<unknown>, string, Record<string, unknown>]> = [
    ['authState', (b) => b.authState(), 'auth_state', {}],
    ['loginPassword', (b) => b.loginPassword(' a@b.c ', ' pw '), 'auth_login_password', { email: ' a@b.c ', password: ' pw ' }],
    ['loginGoogle', (b) => b.loginGoogle(), 'auth_login_google', {}],
    ['forgotPassword', (b) => b.forgotPassword('a@b.c'), 'auth_forgot_password', { email: 'a@b.c' }],
    ['logout', (b) => b.logout(), 'auth_logout', {}],
    ['settingsGet', (b) => b.settingsGet(), 'settings_get', {}],
    ['settingsSet', (b) => b.settingsSet(settings('en')), 'settings_set', { settings: settings('en') }],
    ['placesSearch', (b) => b.placesSearch('Kra'), 'places_search', { query: 'Kra' }],
    ['providerAddresses', (b) => b.providerAddresses(), 'provider_addresses', {}],
    ['useProviderAddress', (b) => b.useProviderAddress(9), 'use_provider_address', { addressId: 9 }],
    ['exportOrdersCsv', (b) => b.exportOrdersCsv(exportOptions), 'export_orders_csv', { options: exportOptions }],
    ['ordersHistory', (b) => b.ordersHistory(), 'orders_history', {}],
    ['providerProfile', (b) => b.providerProfile(), 'provider_profile', {}],
    ['paymentPreferencesGet', (b) => b.paymentPreferencesGet(), 'payment_preferences_get', {}],
    ['paymentPreferencesSet', (b) => b.paymentPreferencesSet({ accept_online: false }), 'payment_preferences_set', { acceptOnline: false }],
    ['requestsList', (b) => b.requestsList(), 'requests_list', {}],
    ['requestGet', (b) => b.requestGet(7), 'request_get', { id: 7 }],
    ['listEmployees', (b) => b.listEmployees(), 'list_employees', {}],
    ['assignDriver', (b) => b.assignDriver(5, null), 'assign_driver', { requestId: 5, assignedUserId: null }],
    ['sendFulfillmentLink', (b) => b.sendFulfillmentLink(5, 'd@x.pl', 'Adam'), 'send_fulfillment_link', { requestId: 5, email: 'd@x.pl', name: 'Adam' }],
    ['revokeFulfillmentLink', (b) => b.revokeFulfillmentLink(5), 'revoke_fulfillment_link', { requestId: 5 }],
    ['listDriverContacts', (b) => b.listDriverContacts(), 'list_driver_contacts', {}],
    ['createDriverContact', (b) => b.createDriverContact('', 'd@x.pl'), 'create_driver_contact', { name: '', email: 'd@x.pl' }],
    ['updateDriverContact', (b) => b.updateDriverContact(4, 'A', 'a@x.pl'), 'update_driver_contact', { id: 4, name: 'A', email: 'a@x.pl' }],
    ['deleteDriverContact', (b) => b.deleteDriverContact(4), 'delete_driver_contact', { id: 4 }],
    ['offerCreate', (b) => b.offerCreate(form), 'offer_create', { form }],
    ['clusterGet', (b) => b.clusterGet(3), 'cluster_get', { id: 3 }],
    ['clusterOfferCreate', (b) => b.clusterOfferCreate(clusterForm), 'cluster_offer_create', { form: clusterForm }],
    ['routeSlotsMine', (b) => b.routeSlotsMine(), 'route_slots_mine', { status: null }],
    ['routeSlotCreate', (b) => b.routeSlotCreate(slotForm), 'route_slot_create', { form: slotForm }],
    ['routeSlotCancel', (b) => b.routeSlotCancel(8), 'route_slot_cancel', { id: 8 }],
    ['routeSlotMarkFull', (b) => b.routeSlotMarkFull(8), 'route_slot_mark_full', { id: 8 }],
    ['onlineGet', (b) => b.onlineGet(), 'online_get', {}],
    ['onlineSet', (b) => b.onlineSet(false), 'online_set', { online: false }],
    ['onlineSync', (b) => b.onlineSync(), 'online_sync', {}],
    ['wsStatus', (b) => b.wsStatus(), 'ws_status', {}],
    ['openExternal', (b) => b.openExternal('https://example.test/'), 'open_external', { url: 'https://example.test/' }],
  ];

  it('has one method per command the page calls, and none for the settings sync', () => {
    expect(Object.keys(backend).sort()).toEqual(cases.map((c) => c[0]).sort());
    expect(Object.keys(backend)).toHaveLength(37);
  });

  it.each(cases)('%s sends %s with its arguments', async (_name, call, cmd, args) => {
    fake.on(cmd, () => ({ ok: cmd }));
    await expect(call(backend)).resolves.toEqual({ ok: cmd });
    expect(fake.calls).toEqual([{ id: expect.any(Number), cmd, args }]);
  });

  it.each([
    [{}, {}],
    [{ accept_cash: true }, { acceptCash: true }],
    [{ accept_cash: false, accept_klarna: true }, { acceptCash: false, acceptKlarna: true }],
    [{ accept_cash: true, accept_online: true, accept_klarna: false }, { acceptCash: true, acceptOnline: true, acceptKlarna: false }],
  ])('payment preferences send only the keys present: %j', async (prefs, args) => {
    fake.on('payment_preferences_set', () => ({}));
    await backend.paymentPreferencesSet(prefs);
    expect(fake.callsOf('payment_preferences_set')[0].args).toEqual(args);
  });

  it.each([
    [undefined, null],
    ['', null],
    ['Adam', 'Adam'],
  ])('fulfilment link name %j is sent as %j', async (name, sent) => {
    fake.on('send_fulfillment_link', () => ({ url: 'u' }));
    await backend.sendFulfillmentLink(1, 'e@x.pl', name);
    expect(fake.callsOf('send_fulfillment_link')[0].args.name).toBe(sent);
  });

  it('passes a failure text through unchanged', async () => {
    fake.on('auth_login_password', () => {
      throw 'Nieprawidłowy email lub hasło.';
    });
    await expect(backend.loginPassword('a@b.c', 'x')).rejects.toBe('Nieprawidłowy email lub hasło.');
    await expect(backend.requestsList()).rejects.toBe('Command requests_list not found');
  });
});

describe('settings queue', () => {
  it('keeps a write that arrives during a read-modify-write from being lost', async () => {
    let stored: PublicSettings = settings('pl');
    const firstGet = deferred<void>();
    let gets = 0;
    const fake = installFakeBridge({
      settings_get: async () => {
        gets += 1;
        if (gets === 1) await firstGet.promise;
        return stored;
      },
      settings_set: (args) => {
        stored = args.settings as PublicSettings;
        return stored;
      },
    });
    // A language switch (read, then write) and, while its read is still out,
    // a save of a new radius.
    const switching = updateSettings((s) => ({ ...s, language: 'en' }));
    const saving = backend.settingsSet({ ...settings('pl'), radius_km: 120 });
    await fake.flush();
    // The save has not been sent: it waits for the switch to finish.
    expect(fake.callsOf('settings_set')).toHaveLength(0);
    firstGet.resolve();
    await switching;
    await saving;
    expect(fake.calls.map((c) => c.cmd)).toEqual(['settings_get', 'settings_set', 'settings_set']);
    expect(stored.radius_km).toBe(120);

    // And the other way round: a switch queued behind a save reads the saved radius.
    const saving2 = backend.settingsSet({ ...stored, radius_km: 30 });
    const switching2 = updateSettings((s) => ({ ...s, language: 'pl' }));
    await Promise.all([saving2, switching2]);
    expect(stored).toMatchObject({ radius_km: 30, language: 'pl' });
    fake.uninstall();
  });

  it('keeps an adopted company address from being overwritten by a language switch in flight', async () => {
    let stored: PublicSettings = settings('pl');
    const firstGet = deferred<void>();
    let gets = 0;
    const fake = installFakeBridge({
      settings_get: async () => {
        gets += 1;
        if (gets === 1) await firstGet.promise;
        return stored;
      },
      settings_set: (args) => {
        stored = args.settings as PublicSettings;
        return stored;
      },
      use_provider_address: (args) => {
        stored = { ...stored, base_label: `address ${String(args.addressId)}`, base_latitude: 50.06, base_longitude: 19.94 };
        return stored;
      },
    });
    const switching = updateSettings((s) => ({ ...s, language: 'en' }));
    const adopting = backend.useProviderAddress(4);
    await fake.flush();
    expect(fake.callsOf('use_provider_address')).toHaveLength(0);
    firstGet.resolve();
    await expect(adopting).resolves.toMatchObject({ base_label: 'address 4', language: 'en' });
    await switching;
    expect(fake.calls.map((c) => c.cmd)).toEqual(['settings_get', 'settings_set', 'use_provider_address']);
    expect(stored).toMatchObject({ base_label: 'address 4', base_latitude: 50.06, language: 'en' });
    fake.uninstall();
  });

  it('runs the next task after a failed one', async () => {
    const fake = installFakeBridge({
      settings_get: () => {
        throw 'offline';
      },
    });
    await expect(updateSettings((s) => s)).rejects.toBe('offline');
    fake.on('settings_get', () => settings('en'));
    await expect(backend.settingsGet()).resolves.toMatchObject({ language: 'en' });
    fake.uninstall();
  });
});
