import { act, cleanup, render, type RenderResult } from '@testing-library/preact';
import { afterEach } from 'vitest';
import type { ComponentChildren } from 'preact';
import { AppFrame, type AppFrameProps } from '../src/frame/AppFrame';
import { I18nProvider } from '../src/i18n';
import type { ShellModules } from '../src/shell';
import { installFakeBridge, type FakeBridge, type FakeHandler } from '../src/testing/fakeBridge';
import type { PublicSettings } from '../src/types';

// Every test file that renders imports this module: unmount after each test.
afterEach(() => cleanup());

/** Shell modules that answer nothing: the start-up permission check fails quietly. */
export const quietShell: ShellModules = {
  notification: () => Promise.reject(new Error('not in tests')),
  autostart: () => Promise.reject(new Error('not in tests')),
};

export function settings(language = 'pl'): PublicSettings {
  return {
    api_base_url: 'https://api.example.test',
    base_latitude: 52.1,
    base_longitude: 21.0,
    base_label: 'Warszawa',
    radius_km: 50,
    sound_enabled: true,
    start_minimized: false,
    language,
  };
}

/**
 * Lets the page and the fake exchange answers and render: a number of
 * microtask turns (no timers, so it works under fake timers too, and it does
 * not wait for a reply a test holds back on purpose).
 */
export async function settle(_fake?: FakeBridge, rounds = 3): Promise<void> {
  for (let i = 0; i < rounds; i += 1) {
    await act(async () => {
      for (let j = 0; j < 50; j += 1) await Promise.resolve();
    });
  }
}

export function withI18n(children: ComponentChildren) {
  return <I18nProvider>{children}</I18nProvider>;
}

export interface FrameHarness {
  fake: FakeBridge;
  view: RenderResult;
}

export const SIGNED_IN = {
  logged_in: true,
  email: 'firma@example.test',
  user_type: 'provider',
  user_id: 7,
  display_name: 'Jan Kowalski',
  is_national: false,
  parent_provider_id: null,
  allow_employees: true,
};

export const SIGNED_OUT = {
  logged_in: false,
  email: null,
  user_type: null,
  user_id: null,
  display_name: null,
  is_national: null,
  parent_provider_id: null,
  allow_employees: null,
};

export function renderFrame(
  handlers: Record<string, FakeHandler> = {},
  props: Omit<AppFrameProps, 'shell'> = {},
): FrameHarness {
  const fake = installFakeBridge({
    auth_state: () => SIGNED_OUT,
    settings_get: () => settings('pl'),
    ...handlers,
  });
  const view = render(withI18n(<AppFrame shell={quietShell} {...props} />));
  return { fake, view };
}
