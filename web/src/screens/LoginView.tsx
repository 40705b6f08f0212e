// Sign-in screen: e-mail and password, Google, and the password-reset mode.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { backend } from '../backend';
import { GoogleMark } from '../components/GoogleMark';
import { useI18n } from '../i18n';
import { useAction } from '../lib/useAction';

export interface LoginViewProps {
  onLoggedIn(): void;
}

export const APP_VERSION_TEXT = `Morvalisto! · v${__APP_VERSION__}`;

const loginFieldStyles = `
.login-view .field {
  width: 100%;
  height: 44px;
  border-radius: 12px;
  border: 1px solid var(--line);
  background: var(--bg);
  color: var(--text);
  padding: 0 14px;
}
`;

const primaryButton =
  'h-12 w-full rounded-xl bg-[var(--primary)] font-semibold text-[var(--primary-text)] disabled:opacity-50';

export function LoginView({ onLoggedIn }: LoginViewProps) {
  const { t } = useI18n();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const { busy, error, setError, run } = useAction();
  const [googleWaiting, setGoogleWaiting] = useState(false);
  const [resetMode, setResetMode] = useState(false);
  const [resetSent, setResetSent] = useState(false);
  const resetEmail = useRef<HTMLInputElement>(null);
  const loginEmail = useRef<HTMLInputElement>(null);
  const backAfterReset = useRef<HTMLButtonElement>(null);
  // Set when the user leaves the reset mode, so that the sign-in form's first
  // field takes the focus then (and not on the first showing of the screen).
  const returning = useRef(false);

  // Focus follows the mode: the reset e-mail, the way back once the link was
  // sent, the sign-in e-mail after coming back; never the page body. Moved in
  // the same frame the mode's controls appear, so no key typed at once is lost.
  useLayoutEffect(() => {
    if (resetMode && !resetSent) resetEmail.current?.focus();
    else if (resetMode && resetSent) backAfterReset.current?.focus();
    else if (returning.current) {
      returning.current = false;
      loginEmail.current?.focus();
    }
  }, [resetMode, resetSent]);

  const backToLogin = () => {
    returning.current = true;
    setResetMode(false);
    setResetSent(false);
    setError(null);
  };

  const submitLogin = async (e: Event) => {
    e.preventDefault();
    const done = await run(async () => {
      await backend.loginPassword(email.trim(), password);
      return true;
    });
    setGoogleWaiting(false);
    if (done) onLoggedIn();
  };

  const loginGoogle = async () => {
    setGoogleWaiting(true);
    const done = await run(async () => {
      await backend.loginGoogle();
      return true;
    });
    setGoogleWaiting(false);
    if (done) onLoggedIn();
  };

  const submitReset = async (e: Event) => {
    e.preventDefault();
    const done = await run(async () => {
      await backend.forgotPassword(email.trim());
      return true;
    });
    if (done) setResetSent(true);
  };

  const header = (title: string, subtitle: string) => (
    <div class="mb-8 text-center">
      <img src="/brand/logo_on_dark.svg" alt="Morvalisto!" class="mx-auto h-16" />
      <h1 class="mt-4 text-xl font-semibold">{title}</h1>
      <p class="mt-1 text-sm text-[var(--muted)]">{subtitle}</p>
    </div>
  );

  const emailInput = (autoComplete: string, ref?: typeof resetEmail) => (
    <input
      ref={ref}
      class="field"
      type="email"
      name="email"
      placeholder={t('login.email')}
      required
      autoComplete={autoComplete}
      value={email}
      onInput={(e) => setEmail(e.currentTarget.value)}
    />
  );

  let body;
  if (!resetMode) {
    body = (
      <>
        {header(t('login.title'), t('login.subtitle'))}
        <form class="flex flex-col gap-3" onSubmit={submitLogin}>
          {emailInput('username', loginEmail)}
          <input
            class="field"
            type="password"
            name="password"
            placeholder={t('login.password')}
            required
            autoComplete="current-password"
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
          <div class="flex justify-end">
            <button
              type="button"
              class="border-0 bg-transparent text-sm text-[var(--muted)] hover:text-[var(--primary)]"
              onClick={() => {
                setResetMode(true);
                setError(null);
              }}
            >
              {t('login.forgotPassword')}
            </button>
          </div>
          <button type="submit" class={primaryButton} disabled={busy}>
            {t('login.submit')}
          </button>
        </form>
        <div class="my-5 flex items-center gap-3">
          <div class="h-px flex-1 bg-[var(--line)]" />
          <span class="text-sm text-[var(--muted)]">{t('login.or')}</span>
          <div class="h-px flex-1 bg-[var(--line)]" />
        </div>
        <button
          type="button"
          class="flex h-12 w-full items-center justify-center gap-3 rounded-xl bg-white font-semibold text-[#1a1a1a] disabled:opacity-50"
          disabled={busy}
          onClick={loginGoogle}
        >
          <GoogleMark />
          <span>{googleWaiting ? t('login.googleWaiting') : t('login.google')}</span>
        </button>
        {error && <p class="mt-4 whitespace-pre-wrap wrap-anywhere text-sm text-[var(--danger)]">{error}</p>}
        <p class="mt-8 text-center text-xs text-[var(--muted)]">{APP_VERSION_TEXT}</p>
      </>
    );
  } else {
    body = (
      <>
        {header(t('login.forgotTitle'), t('login.forgotDesc'))}
        {resetSent ? (
          <div class="flex flex-col gap-4">
            <div class="rounded-xl border border-green-500/20 bg-green-500/10 p-4 text-center text-sm text-green-400">
              {t('login.forgotSuccess')}
            </div>
            <button ref={backAfterReset} type="button" class={primaryButton} onClick={backToLogin}>
              {t('login.backToLogin')}
            </button>
          </div>
        ) : (
          <form class="flex flex-col gap-3" onSubmit={submitReset}>
            {emailInput('email', resetEmail)}
            <button type="submit" class={primaryButton} disabled={busy}>
              {busy ? '...' : t('login.forgotSubmit')}
            </button>
            <button
              type="button"
              class="h-10 border-0 bg-transparent text-sm text-[var(--muted)] hover:text-[var(--text)]"
              onClick={backToLogin}
            >
              {t('login.backToLogin')}
            </button>
          </form>
        )}
        {error && <p class="mt-4 whitespace-pre-wrap text-center text-sm text-[var(--danger)]">{error}</p>}
      </>
    );
  }

  return (
    <div class="login-view flex min-h-full items-center justify-center p-6">
      <style>{loginFieldStyles}</style>
      <div class="w-full max-w-md rounded-2xl border border-[var(--line)] bg-[var(--bg-elev)]/95 p-8 shadow-2xl">
        {body}
      </div>
    </div>
  );
}
