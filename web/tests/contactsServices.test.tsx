import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DriverContactsPanel } from '../src/components/DriverContactsPanel';
import { roleLabel, ServicesPanel } from '../src/components/ServicesPanel';
import { I18nProvider, tFor } from '../src/i18n';
import { deferred, installFakeBridge, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { DriverContact, ProviderProfile } from '../src/types';
import { settings, settle } from './helpers';

const t = tFor('en');
let fake: FakeBridge;
let contacts: DriverContact[];
let errors: string[];

beforeEach(() => {
  contacts = [
    { id: 1, name: 'Adam', email: 'adam@x.pl' },
    { id: 2, name: '', email: 'bez-imienia@x.pl' },
  ];
  errors = [];
  fake = installFakeBridge({
    settings_get: () => settings('en'),
    list_driver_contacts: () => contacts,
    create_driver_contact: (a) => {
      const c = { id: 9, name: String(a.name), email: String(a.email) };
      contacts = [...contacts, c];
      return c;
    },
    update_driver_contact: (a) => {
      contacts = contacts.map((c) => (c.id === a.id ? { id: c.id, name: String(a.name), email: String(a.email) } : c));
      return contacts.find((c) => c.id === a.id);
    },
    delete_driver_contact: (a) => {
      contacts = contacts.filter((c) => c.id !== a.id);
      return null;
    },
  });
});
afterEach(() => fake.uninstall());

async function mountContacts(handlers: Record<string, FakeHandler> = {}) {
  for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
  render(
    <I18nProvider>
      <DriverContactsPanel t={t} onError={(text) => errors.push(text)} />
    </I18nProvider>,
  );
  await settle(fake);
}

const rows = () => [...document.querySelectorAll('[data-contact]')].map((r) => r.querySelector('div')!.textContent);
const nameField = () => screen.getByLabelText('Name') as HTMLInputElement;
const emailField = () => screen.getByLabelText('Email') as HTMLInputElement;
const mainButton = () => screen.getByRole('button', { name: /^(Add|Save)$/ }) as HTMLButtonElement;
const rowButton = (id: number, name: string) =>
  [...document.querySelectorAll(`[data-contact="${id}"] button`)].find((b) => b.textContent === name) as HTMLButtonElement;

describe('driver contacts', () => {
  it('lists contacts: a contact without a name shows its e-mail once', async () => {
    await mountContacts();
    expect(rows()).toEqual(['Adamadam@x.pl', 'bez-imienia@x.pl']);
  });

  it('adds with the trimmed values, a blank name as an empty text, and shows the loading text while reloading', async () => {
    await mountContacts();
    expect(mainButton().disabled).toBe(true);
    fireEvent.input(emailField(), { target: { value: '   ' } });
    expect(mainButton().disabled).toBe(true);
    fireEvent.input(nameField(), { target: { value: '   ' } });
    fireEvent.input(emailField(), { target: { value: ' nowy@x.pl ' } });
    const held = deferred<DriverContact[]>();
    fake.on('list_driver_contacts', () => held.promise);
    fireEvent.click(mainButton());
    await settle(fake);
    expect(fake.callsOf('create_driver_contact')[0].args).toEqual({ name: '', email: 'nowy@x.pl' });
    expect(screen.getByText('Loading settings…')).toBeTruthy();
    held.resolve(contacts);
    await settle(fake);
    expect(rows()).toContain('nowy@x.pl');
    expect([nameField().value, emailField().value]).toEqual(['', '']);
  });

  it('edits and saves; cancel clears the form', async () => {
    await mountContacts();
    fireEvent.click(rowButton(1, 'Edit'));
    expect([nameField().value, emailField().value, mainButton().textContent]).toEqual(['Adam', 'adam@x.pl', 'Save']);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect([nameField().value, emailField().value, mainButton().textContent]).toEqual(['', '', 'Add']);
    fireEvent.click(rowButton(1, 'Edit'));
    fireEvent.input(nameField(), { target: { value: ' Adam Nowak ' } });
    fireEvent.click(mainButton());
    await settle(fake);
    expect(fake.callsOf('update_driver_contact')[0].args).toEqual({ id: 1, name: 'Adam Nowak', email: 'adam@x.pl' });
    expect(rows()[0]).toBe('Adam Nowakadam@x.pl');
    expect(mainButton().textContent).toBe('Add');
  });

  it.each([
    ['the edited contact clears the form', 1, ['', '', 'Add']],
    ['another contact keeps the edit going', 2, ['Adam', 'adam@x.pl', 'Save']],
  ])('deleting %s, without a question', async (_n, id, form) => {
    await mountContacts();
    fireEvent.click(rowButton(1, 'Edit'));
    fireEvent.click(rowButton(id, 'Delete'));
    await settle(fake);
    expect(fake.callsOf('delete_driver_contact')[0].args).toEqual({ id });
    expect([nameField().value, emailField().value, mainButton().textContent]).toEqual(form);
  });

  it('a failure hands the text over and keeps list and fields', async () => {
    await mountContacts({
      create_driver_contact: () => {
        throw 'Nieprawidłowy e-mail.';
      },
    });
    fireEvent.input(emailField(), { target: { value: 'zly' } });
    fireEvent.click(mainButton());
    await settle(fake);
    expect(errors).toEqual(['Nieprawidłowy e-mail.']);
    expect(emailField().value).toBe('zly');
    expect(rows()).toHaveLength(2);
    expect(mainButton().disabled).toBe(false);
  });
});

function profile(over: Partial<ProviderProfile> = {}): ProviderProfile {
  return {
    provider_role: 'SUPPLIER',
    propane_delivery: false, solid_fuels_delivery: false, lpg_autogas_delivery: false, cylinder_delivery: false,
    heat_pump_service: false, heat_pump_installation: false, boiler_service: false, boiler_installation: false,
    heating_system_service: false, ac_service: false, ac_installation: false, pv_service: false, pv_installation: false,
    heat_pump_brands: null, solid_fuel_types: null, ac_brands: null, pv_inverter_brands: null,
    has_fgas_certificate: false, fgas_certificate_number: null, has_sep_certificate: false, sep_certificate_number: null,
    ...over,
  };
}

describe('services panel', () => {
  it.each([
    ['SUPPLIER', 'Fuel supplier'],
    ['technician', 'Technician'],
    ['Both', 'Supplier & technician'],
    ['admin', 'Not set'],
    ['', 'Not set'],
    [null, 'Not set'],
  ])('role %s', (role, label) => expect(roleLabel(t, role)).toBe(label));

  async function mountServices(p: ProviderProfile | null) {
    const opened: string[] = [];
    render(
      <I18nProvider>
        <ServicesPanel profile={p} onOpenMobile={() => opened.push('mobile')} />
      </I18nProvider>,
    );
    await settle(fake);
    return opened;
  }

  it('without a profile shows only the dash', async () => {
    await mountServices(null);
    expect(document.querySelector('[data-panel="services"]')!.textContent).toBe('Services & specializations—');
  });

  it('every flag off: the empty text and still all thirteen rows, each off', async () => {
    await mountServices(profile());
    expect(screen.getByText('No services configured.')).toBeTruthy();
    const flags = [...document.querySelectorAll('[data-flag]')];
    expect(flags).toHaveLength(13);
    expect(flags.every((f) => f.textContent!.endsWith('off'))).toBe(true);
  });

  it('flags on, and brand lines only for non-empty texts', async () => {
    const opened = await mountServices(
      profile({ ac_service: true, pv_installation: true, ac_brands: 'Daikin, LG', heat_pump_brands: '', solid_fuel_types: 'pellet' }),
    );
    expect(screen.queryByText('No services configured.')).toBeNull();
    expect(document.querySelector('[data-flag="ac_service"]')!.textContent).toBe('Air conditioning serviceon');
    expect(document.querySelector('[data-flag="pv_installation"]')!.textContent).toBe('PV installationon');
    expect(screen.getByText('AC brands: Daikin, LG')).toBeTruthy();
    expect(screen.getByText('Fuel types: pellet')).toBeTruthy();
    expect(screen.queryByText(/Heat pump brands/)).toBeNull();
    expect(screen.queryByText(/PV inverter brands/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open mobile app' }));
    expect(opened).toEqual(['mobile']);
  });
});
