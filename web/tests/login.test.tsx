import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../src/i18n';
import { APP_VERSION_TEXT, LoginView } from '../src/screens/LoginView';
import { deferred, installFakeBridge, type FakeBridge } from '../src/testing/fakeBridge';
import pkg from '../package.json';
import { settings, settle } from './helpers';

let fake: FakeBridge;
let loggedIn: number;

async function mount(language = 'pl') {
  fake.on('settings_get', () => settings(language));
  loggedIn = 0;
  render(
    <I18nProvider>
      <LoginView onLoggedIn={() => (loggedIn += 1)} />
    </I18nProvider>,
  );
  await settle(fake);
}

const emailField = () => document.querySelector<HTMLInputElement>('input[type="email"]')!;
const passwordField = () => document.querySelector<HTMLInputElement>('input[type="password"]');
const type = (el: HTMLInputElement, value: string) => fireEvent.input(el, { target: { value } });
const button = (name: string) => screen.getByRole('button', { name });
const errorLine = () => document.querySelector('p.text-\\[var\\(--danger\\)\\]');

beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => fake.uninstall());

describe('sign-in form', () => {
  it('shows its fields and texts in the page language', async () => {
    await mount('en');
    expect(screen.getByRole('heading').textContent).toBe('Quotes panel');
    expect(screen.getByText('Sign in with your provider account to receive jobs on your computer.')).toBeTruthy();
    expect(emailField().placeholder).toBe('Email');
    expect(emailField().required).toBe(true);
    expect(emailField().autocomplete).toBe('username');
    expect(passwordField()!.placeholder).toBe('Password');
    expect(passwordField()!.required).toBe(true);
    expect(passwordField()!.autocomplete).toBe('current-password');
    expect(button('Sign in').getAttribute('type')).toBe('submit');
    expect(screen.getByText('or')).toBeTruthy();
    expect(button('Sign in with Google')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Morvalisto!' }).getAttribute('src')).toBe('/brand/logo_on_dark.svg');
  });

  it('shows the program version in the footer', async () => {
    await mount();
    expect(APP_VERSION_TEXT).toBe(`Morvalisto! · v${pkg.version}`);
    expect(pkg.version).toBe('1.6.0');
    expect(screen.getByText('Morvalisto! · v1.6.0')).toBeTruthy();
  });

  it('sends the e-mail trimmed and the password as typed, then reports the sign-in', async () => {
    fake.on('auth_login_password', () => ({ logged_in: true }));
    await mount();
    type(emailField(), '  jan@firma.pl \t');
    type(passwordField()!, ' tajne hasło ');
    fireEvent.click(button('Zaloguj'));
    await settle(fake);
    expect(fake.callsOf('auth_login_password').map((c) => c.args)).toEqual([
      { email: 'jan@firma.pl', password: ' tajne hasło ' },
    ]);
    expect(loggedIn).toBe(1);
    expect(errorLine()).toBeNull();
  });

  it.each([
    ['', 'x'],
    ['jan@firma.pl', ''],
    ['not-an-email', 'x'],
  ])('blocks the submit of %j / %j: no call, no error', async (email, password) => {
    fake.on('auth_login_password', () => ({ logged_in: true }));
    await mount();
    type(emailField(), email);
    type(passwordField()!, password);
    fireEvent.click(button('Zaloguj'));
    await settle(fake);
    expect(fake.callsOf('auth_login_password')).toHaveLength(0);
    expect(errorLine()).toBeNull();
    expect(loggedIn).toBe(0);
  });

  it('shows a failure unchanged with its line breaks and keeps both fields', async () => {
    fake.on('auth_login_password', () => {
      throw 'Nieprawidłowy email lub hasło.\nSpróbuj ponownie.';
    });
    await mount();
    type(emailField(), 'jan@firma.pl');
    type(passwordField()!, 'zle');
    fireEvent.click(button('Zaloguj'));
    await settle(fake);
    expect(errorLine()!.textContent).toBe('Nieprawidłowy email lub hasło.\nSpróbuj ponownie.');
    expect(errorLine()!.className).toContain('whitespace-pre-wrap');
    expect(emailField().value).toBe('jan@firma.pl');
    expect(passwordField()!.value).toBe('zle');
    expect(loggedIn).toBe(0);
    expect(button('Zaloguj').hasAttribute('disabled')).toBe(false);
  });

  it('disables both buttons during a password sign-in without changing the Google label', async () => {
    const answer = deferred<unknown>();
    fake.on('auth_login_password', () => answer.promise);
    await mount();
    type(emailField(), 'jan@firma.pl');
    type(passwordField()!, 'x');
    fireEvent.click(button('Zaloguj'));
    await settle(fake);
    expect((button('Zaloguj') as HTMLButtonElement).disabled).toBe(true);
    expect((button('Zaloguj przez Google') as HTMLButtonElement).disabled).toBe(true);
    answer.reject('Zbyt wiele prób. Spróbuj później.');
    await settle(fake);
    expect((button('Zaloguj') as HTMLButtonElement).disabled).toBe(false);
    expect(errorLine()!.textContent).toBe('Zbyt wiele prób. Spróbuj później.');
  });

  it('a Google sign-in waits with its own label and clears the previous error', async () => {
    fake.on('auth_login_password', () => {
      throw 'Nieprawidłowy email lub hasło.';
    });
    const answer = deferred<unknown>();
    fake.on('auth_login_google', () => answer.promise);
    await mount('en');
    type(emailField(), 'jan@firma.pl');
    type(passwordField()!, 'x');
    fireEvent.click(button('Sign in'));
    await settle(fake);
    expect(errorLine()).not.toBeNull();

    fireEvent.click(button('Sign in with Google'));
    await settle(fake);
    expect(errorLine()).toBeNull();
    const google = button('Finish in the browser…') as HTMLButtonElement;
    expect(google.disabled).toBe(true);
    expect((button('Sign in') as HTMLButtonElement).disabled).toBe(true);
    expect(fake.callsOf('auth_login_google')[0].args).toEqual({});
    answer.resolve({ logged_in: true });
    await settle(fake);
    expect(loggedIn).toBe(1);
    expect(button('Sign in with Google')).toBeTruthy();
  });

  it('a failed Google sign-in shows its text', async () => {
    fake.on('auth_login_google', () => {
      throw 'Logowanie anulowane (timeout 3 min).';
    });
    await mount();
    fireEvent.click(button('Zaloguj przez Google'));
    await settle(fake);
    expect(errorLine()!.textContent).toBe('Logowanie anulowane (timeout 3 min).');
    expect(button('Zaloguj przez Google')).toBeTruthy();
    expect(loggedIn).toBe(0);
  });
});

describe('password reset', () => {
  it('keeps the e-mail, focuses it, sends it trimmed and shows the notice', async () => {
    fake.on('auth_forgot_password', () => ({ ok: true }));
    await mount('en');
    type(emailField(), ' jan@firma.pl ');
    type(passwordField()!, 'pw');
    fireEvent.click(button('Forgot password?'));
    expect(screen.getByRole('heading').textContent).toBe('Reset password');
    expect(passwordField()).toBeNull();
    expect(emailField().value).toBe('jan@firma.pl');
    expect(emailField().autocomplete).toBe('email');
    expect(document.activeElement).toBe(emailField());

    fireEvent.click(button('Send reset link'));
    await settle(fake);
    expect(fake.callsOf('auth_forgot_password').map((c) => c.args)).toEqual([{ email: 'jan@firma.pl' }]);
    const notice = screen.getByText('Password reset link has been sent. Please check your inbox.');
    expect(notice.className).toContain('bg-green-500/10');
    expect(notice.className).toContain('border-green-500/20');
    // the only way on has the focus, not the page body
    expect(document.activeElement).toBe(button('Back to login'));

    fireEvent.click(button('Back to login'));
    expect(screen.getByRole('heading').textContent).toBe('Quotes panel');
    expect(document.activeElement).toBe(emailField());
    expect(emailField().value).toBe('jan@firma.pl');
    expect(passwordField()!.value).toBe('pw');
    expect(errorLine()).toBeNull();
    // the sent state is gone: the reset mode opens on its form again
    fireEvent.click(button('Forgot password?'));
    expect(button('Send reset link')).toBeTruthy();
  });

  it('shows a failure centred and keeps the form to try again', async () => {
    fake.on('auth_forgot_password', () => {
      throw 'Błąd serwera (500): x';
    });
    await mount();
    fireEvent.click(button('Nie pamiętasz hasła?'));
    fireEvent.click(button('Wyślij link do resetu'));
    await settle(fake);
    // empty e-mail: the browser's check stops it
    expect(fake.callsOf('auth_forgot_password')).toHaveLength(0);
    type(emailField(), 'jan@firma.pl');
    fireEvent.click(button('Wyślij link do resetu'));
    await settle(fake);
    expect(errorLine()!.textContent).toBe('Błąd serwera (500): x');
    expect(errorLine()!.className).toContain('text-center');
    expect(emailField().value).toBe('jan@firma.pl');
    fireEvent.click(button('Wróć do logowania'));
    expect(errorLine()).toBeNull();
    expect(document.activeElement).toBe(emailField());
  });

  it('shows "..." while busy; a Google attempt still running ends in the reset mode', async () => {
    const google = deferred<unknown>();
    fake.on('auth_login_google', () => google.promise);
    await mount();
    fireEvent.click(button('Zaloguj przez Google'));
    await settle(fake);
    fireEvent.click(button('Nie pamiętasz hasła?'));
    const submit = button('...') as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    google.reject('Google OAuth: access_denied');
    await settle(fake);
    expect(errorLine()!.textContent).toBe('Google OAuth: access_denied');
    expect((button('Wyślij link do resetu') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(button('Wróć do logowania'));
    expect(button('Zaloguj przez Google')).toBeTruthy();
  });

  it('a Google success during the reset mode still reports the sign-in', async () => {
    const google = deferred<unknown>();
    fake.on('auth_login_google', () => google.promise);
    await mount();
    fireEvent.click(button('Zaloguj przez Google'));
    fireEvent.click(button('Nie pamiętasz hasła?'));
    google.resolve({ logged_in: true });
    await settle(fake);
    expect(loggedIn).toBe(1);
  });
});
