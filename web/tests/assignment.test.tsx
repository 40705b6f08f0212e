import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { employeeLabel } from '../src/components/AssignDriverPanel';
import { driverContactLabel } from '../src/components/DriverContactsPanel';
import { I18nProvider } from '../src/i18n';
import { RequestDetailView } from '../src/screens/RequestDetailView';
import { deferred, installFakeBridge, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { AuthState, ServiceRequestDetails } from '../src/types';
import { detailRequest } from './fixtures';
import { settings, settle, SIGNED_IN } from './helpers';

const EMPLOYEES = [
  { id: 31, first_name: 'Ewa', last_name: 'Nowak', email: 'ewa@firma.pl' },
  { id: 32, first_name: null, last_name: null, email: null },
];
const CONTACTS = [
  { id: 5, name: 'Adam Kierowca', email: 'Adam@Firma.pl' },
  { id: 6, name: '', email: 'serwis@firma.pl' },
];

let fake: FakeBridge;
let request: ServiceRequestDetails;

beforeEach(() => {
  request = detailRequest({ id: 301, emergency_status: 'IN_PROGRESS' });
  fake = installFakeBridge({
    settings_get: () => settings('en'),
    request_get: () => request,
    list_employees: () => EMPLOYEES,
    list_driver_contacts: () => CONTACTS,
    open_external: () => null,
  });
});
afterEach(() => fake.uninstall());

async function mount(auth: AuthState = SIGNED_IN, handlers: Record<string, FakeHandler> = {}, language = 'en') {
  fake.on('settings_get', () => settings(language));
  for (const [cmd, h] of Object.entries(handlers)) fake.on(cmd, h);
  const view = render(
    <I18nProvider>
      <RequestDetailView id={301} readOnly auth={auth} onBack={() => undefined} onSubmitted={() => undefined} />
    </I18nProvider>,
  );
  await settle(fake);
  return view;
}

const panel = (name: string) => document.querySelector(`[data-panel="${name}"]`);
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement & HTMLSelectElement;
const errorLine = () => document.querySelector('[data-error]')?.textContent ?? null;
const sendButton = () => screen.getByRole('button', { name: /^(Send link|Sending…)$/ }) as HTMLButtonElement;

describe('labels', () => {
  it.each([
    ['names', { id: 1, first_name: ' Ewa', last_name: 'Nowak ', email: 'e@x' }, 'Ewa Nowak'],
    ['last name only', { id: 1, first_name: null, last_name: 'Nowak', email: 'e@x' }, 'Nowak'],
    ['no names: e-mail', { id: 1, first_name: '', last_name: ' ', email: 'e@x' }, 'e@x'],
    ['nothing: # and id', { id: 32, first_name: null, last_name: null, email: null }, '#32'],
  ])('employee, %s', (_n, e, label) => expect(employeeLabel(e)).toBe(label));

  it.each([
    ['name and e-mail', { name: ' Adam ', email: 'a@x' }, 'Adam (a@x)'],
    ['blank name', { name: '  ', email: 'a@x' }, 'a@x'],
  ])('driver contact, %s', (_n, c, label) => expect(driverContactLabel(c)).toBe(label));
});

describe('which panels show', () => {
  it.each([
    { name: 'company with employees, in progress', status: 'in_progress', auth: SIGNED_IN, link: true, assign: true },
    { name: 'company without employees allowed', status: 'IN_PROGRESS', auth: { ...SIGNED_IN, allow_employees: false }, link: true, assign: false },
    { name: 'employee account', status: 'IN_PROGRESS', auth: { ...SIGNED_IN, parent_provider_id: 3 }, link: false, assign: false },
    { name: 'pending job', status: 'PENDING', auth: SIGNED_IN, link: false, assign: false },
    { name: 'completed job', status: 'COMPLETED', auth: SIGNED_IN, link: false, assign: false },
    { name: 'cancelled job', status: 'CANCELLED', auth: SIGNED_IN, link: false, assign: false },
  ])('$name', async ({ status, auth, link, assign }) => {
    request = { ...request, emergency_status: status };
    await mount(auth);
    expect(screen.getByText('Job in progress — quotes are only for new requests.')).toBeTruthy();
    expect(panel('link') !== null).toBe(link);
    expect(panel('assign') !== null).toBe(assign);
  });

  it('a failed employee list hides the assignment', async () => {
    await mount(SIGNED_IN, {
      list_employees: () => {
        throw 'Brak uprawnień.';
      },
    });
    expect(panel('link')).not.toBeNull();
    expect(panel('assign')).toBeNull();
    expect(errorLine()).toBeNull();
  });
});

describe('fulfilment link', () => {
  it('a stored e-mail in another letter case selects the saved contact and takes its spelling', async () => {
    request = { ...request, fulfillment_driver_email: 'adam@firma.PL', fulfillment_driver_name: 'Stary' };
    await mount();
    expect(field('Choose from list').value).toBe('5');
    expect(field('Driver / technician email').value).toBe('Adam@Firma.pl');
    expect(field('Name').value).toBe('Adam Kierowca');
  });

  it('a stored e-mail matching no contact stays, with nobody selected', async () => {
    request = { ...request, fulfillment_driver_email: 'inny@x.pl', fulfillment_driver_name: 'Piotr' };
    await mount();
    expect(field('Choose from list').value).toBe('');
    expect(field('Driver / technician email').value).toBe('inny@x.pl');
    expect(field('Name').value).toBe('Piotr');
  });

  it('choosing fills both fields, the first entry empties them, typing clears the choice', async () => {
    await mount();
    fireEvent.change(field('Choose from list'), { target: { value: '6' } });
    expect([field('Name').value, field('Driver / technician email').value]).toEqual(['', 'serwis@firma.pl']);
    fireEvent.change(field('Choose from list'), { target: { value: '5' } });
    expect(field('Name').value).toBe('Adam Kierowca');
    fireEvent.input(field('Name'), { target: { value: 'Adam K.' } });
    expect(field('Choose from list').value).toBe('');
    fireEvent.change(field('Choose from list'), { target: { value: '' } });
    expect([field('Name').value, field('Driver / technician email').value]).toEqual(['', '']);
  });

  it('sends the trimmed e-mail and a blank name as null, keeps the link and reads the request again', async () => {
    request = { ...request, fulfillment_link_active: false };
    const held = deferred<unknown>();
    await mount(SIGNED_IN, {
      send_fulfillment_link: async () => {
        await held.promise;
        request = { ...request, fulfillment_link_active: true, fulfillment_token_sent_at: '2026-03-05T09:30:00Z' };
        return { url: 'https://brivolta.example/f/abc' };
      },
    });
    expect(sendButton().disabled).toBe(true);
    fireEvent.input(field('Driver / technician email'), { target: { value: '   ' } });
    expect(sendButton().disabled).toBe(true);
    fireEvent.input(field('Driver / technician email'), { target: { value: '  jan@x.pl ' } });
    fireEvent.input(field('Name'), { target: { value: '   ' } });
    fireEvent.click(sendButton());
    await settle(fake);
    expect(sendButton().textContent).toBe('Sending…');
    held.resolve(null);
    await settle(fake);
    expect(fake.callsOf('send_fulfillment_link')[0].args).toEqual({ requestId: 301, email: 'jan@x.pl', name: null });
    expect(fake.callsOf('request_get')).toHaveLength(2);
    expect((screen.getByLabelText('Copy-paste link (when email is skipped locally):') as HTMLInputElement).value).toBe(
      'https://brivolta.example/f/abc',
    );
    expect(screen.getByRole('button', { name: 'Revoke link' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open link' }));
    await settle(fake);
    expect(fake.callsOf('open_external')[0].args).toEqual({ url: 'https://brivolta.example/f/abc' });
  });

  it('while a revoke runs both buttons show the busy texts; success drops the kept link', async () => {
    request = { ...request, fulfillment_link_active: true, fulfillment_driver_email: 'jan@x.pl' };
    const held = deferred<unknown>();
    await mount(SIGNED_IN, {
      send_fulfillment_link: () => ({ url: 'https://brivolta.example/f/1' }),
      revoke_fulfillment_link: async () => {
        await held.promise;
        request = { ...request, fulfillment_link_active: false };
        return {};
      },
    });
    fireEvent.click(sendButton());
    await settle(fake);
    expect((screen.getByLabelText('Copy-paste link (when email is skipped locally):') as HTMLInputElement).value).toBe(
      'https://brivolta.example/f/1',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Revoke link' }));
    await settle(fake);
    expect(sendButton().textContent).toBe('Sending…');
    const revoke = screen.getByRole('button', { name: 'Revoking…' }) as HTMLButtonElement;
    expect(revoke.disabled).toBe(true);
    held.resolve(null);
    await settle(fake);
    expect(fake.callsOf('revoke_fulfillment_link')[0].args).toEqual({ requestId: 301 });
    expect(screen.queryByText('Copy-paste link (when email is skipped locally):')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Revoke link' })).toBeNull();
  });

  it('opening the link leaves the send and revoke buttons as they are', async () => {
    request = { ...request, fulfillment_link_active: true, fulfillment_driver_email: 'jan@x.pl' };
    const opening = deferred<unknown>();
    await mount(SIGNED_IN, {
      send_fulfillment_link: () => ({ url: 'https://brivolta.example/f/1' }),
      open_external: () => opening.promise,
    });
    fireEvent.click(sendButton());
    await settle(fake);
    fireEvent.click(screen.getByRole('button', { name: 'Open link' }));
    await settle(fake);
    expect(fake.callsOf('open_external')).toHaveLength(1);
    expect(sendButton().textContent).toBe('Send link');
    expect(sendButton().disabled).toBe(false);
    expect((screen.getByRole('button', { name: 'Revoke link' }) as HTMLButtonElement).disabled).toBe(false);
    opening.reject('Nie można otworzyć adresu.');
    await settle(fake);
    expect(errorLine()).toBe('Nie można otworzyć adresu.');
  });

  it('a failed send shows the core text in the error line and keeps the panel usable', async () => {
    request = { ...request, fulfillment_driver_email: 'jan@x.pl' };
    await mount(SIGNED_IN, {
      send_fulfillment_link: () => {
        throw 'Nieprawidłowy adres e-mail.';
      },
    });
    fireEvent.click(sendButton());
    await settle(fake);
    expect(errorLine()).toBe('Nieprawidłowy adres e-mail.');
    expect(sendButton().disabled).toBe(false);
  });

  it.each([
    ['en', 'en-GB'],
    ['pl', 'pl-PL'],
  ])('the last-sent time is written in the page date locale (%s)', async (language, dateLocale) => {
    request = { ...request, fulfillment_token_sent_at: '2026-03-05T09:30:00Z' };
    await mount(SIGNED_IN, {}, language);
    const when = new Intl.DateTimeFormat(dateLocale, {
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
    }).format(new Date('2026-03-05T09:30:00Z'));
    const prefix = language === 'en' ? 'Last sent: ' : 'Ostatnio wysłano: ';
    expect(document.querySelector('[data-last-sent]')!.textContent).toBe(prefix + when);
  });
});

describe('assignment', () => {
  const select = () => field('Driver / technician');

  it('lists the employees, sends the choice, and shows the request read again', async () => {
    await mount(SIGNED_IN, {
      assign_driver: (args) => ({ ...request, assigned_user_id: args.assignedUserId as number | null }),
    });
    expect([...select().options].map((o) => o.textContent)).toEqual(['Unassigned (company fulfills it)', 'Ewa Nowak', '#32']);
    fireEvent.change(select(), { target: { value: '31' } });
    await settle(fake);
    expect(fake.callsOf('assign_driver')[0].args).toEqual({ requestId: 301, assignedUserId: 31 });
    expect(select().value).toBe('31');
    fireEvent.change(select(), { target: { value: '' } });
    await settle(fake);
    expect(fake.callsOf('assign_driver')[1].args).toEqual({ requestId: 301, assignedUserId: null });
    expect(select().value).toBe('');
  });

  it('while saving says so; a failure shows the text and the old choice again', async () => {
    request = { ...request, assigned_user_id: 32 };
    const held = deferred<ServiceRequestDetails>();
    await mount(SIGNED_IN, { assign_driver: () => held.promise });
    expect(select().value).toBe('32');
    fireEvent.change(select(), { target: { value: '31' } });
    await settle(fake);
    expect(select().disabled).toBe(true);
    expect(select().options[0].textContent).toBe('Saving…');
    held.reject('Nie można przypisać pracownika.');
    await settle(fake);
    expect(errorLine()).toBe('Nie można przypisać pracownika.');
    expect(select().value).toBe('32');
    expect(select().disabled).toBe(false);
  });
});
