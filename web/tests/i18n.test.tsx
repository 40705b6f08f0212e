import { act, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { en } from '../src/i18n/en';
import { pl } from '../src/i18n/pl';
import { I18nProvider, requestTypeLabel, tFor, translate, useI18n, type I18nValue } from '../src/i18n';
import { deferred, installFakeBridge, type FakeBridge } from '../src/testing/fakeBridge';
import { settings, settle } from './helpers';

const placeholders = (text: string) => (text.match(/\{[a-z]+\}/gi) ?? []).sort();

describe('dictionaries', () => {
  it('hold the same keys in the same order in both languages', () => {
    expect(Object.keys(en)).toEqual(Object.keys(pl));
    expect(Object.keys(pl)).toHaveLength(353);
  });

  it('hold the same placeholders per key, and no empty text', () => {
    const mismatched = Object.keys(pl).filter(
      (k) => placeholders(pl[k as keyof typeof pl]).join() !== placeholders(en[k as keyof typeof en]).join(),
    );
    expect(mismatched).toEqual([]);
    for (const dict of [pl, en]) {
      expect(Object.entries(dict).filter(([, v]) => v.trim() === '')).toEqual([]);
    }
  });

  it('use only the known placeholder names', () => {
    const known = new Set(
      'id qty unit stops origin dest count name email when title amount km label files completed open brands types'.split(' '),
    );
    const used = new Set(Object.values(pl).flatMap((v) => placeholders(v).map((p) => p.slice(1, -1))));
    expect([...used].filter((n) => !known.has(n))).toEqual([]);
  });

  it('keys are an area and an item', () => {
    for (const key of Object.keys(pl)) expect(key).toMatch(/^[a-z_]+\.[A-Za-z0-9_.]+$/);
  });
});

describe('t', () => {
  it.each([
    ['en', 'toast.offerAcceptedId', { id: 42 }, 'Quote accepted — order #42'],
    ['pl', 'toast.offerAcceptedId', { id: 42 }, 'Wycena zaakceptowana — zlecenie #42'],
    ['en', 'list.clusterMeta', { stops: 3, qty: '1.5', unit: 't' }, '3 stops · 1.5 t'],
    // unfilled placeholders stay; unused values are ignored
    ['en', 'list.clusterMeta', { stops: 3, zzz: 1 }, '3 stops · {qty} {unit}'],
    ['pl', 'app.starting', undefined, 'Uruchamianie…'],
    ['en', 'no.such.key', undefined, 'no.such.key'],
    ['en', 'no.such.key', { id: 1 }, 'no.such.key'],
  ] as const)('%s %s %j → %s', (locale, key, values, expected) => {
    expect(translate(locale, key, values)).toBe(expected);
  });

  it('fills a placeholder that occurs twice in both places, in the order of the values', () => {
    // A key missing from both dictionaries is its own text, placeholders included.
    expect(translate('en', '{id}/{id}', { id: 5 })).toBe('5/5');
    expect(translate('en', '{a}{b}', { a: '{b}', b: 'x' })).toBe('xx');
    expect(translate('pl', 'list.routeSlotBadge', { dest: 'B', origin: 'A', id: 9 })).toBe('Slot #9 · A → B');
  });

  it('keeps one lookup function per language', () => {
    expect(tFor('pl')).toBe(tFor('pl'));
    expect(tFor('en')).not.toBe(tFor('pl'));
    expect(tFor('en')('type.fallback')).toBe('Job');
  });
});

describe('requestTypeLabel', () => {
  it.each([
    ['en', 'lpgAutogasDelivery', 'LPG delivery'],
    ['pl', 'lpgAutogasDelivery', 'Dostawa LPG'],
    ['en', 'gasCylinderDelivery', 'Cylinder delivery'],
    ['en', 'acService', 'acService'],
    ['pl', 'heatPumpInstallation', 'heatPumpInstallation'],
    ['en', '', 'Job'],
    ['pl', null, 'Zlecenie'],
    ['en', 'constructor', 'constructor'],
  ] as const)('%s %j → %s', (locale, type, label) => {
    expect(requestTypeLabel(tFor(locale), type)).toBe(label);
  });
});

function Probe({ onValue }: { onValue(v: I18nValue): void }) {
  const value = useI18n();
  onValue(value);
  return (
    <p data-testid="probe">
      {value.locale} {value.dateLocale} {value.t('app.starting')}
    </p>
  );
}

describe('I18nProvider', () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it.each([
    ['en', 'en en-GB Starting…'],
    ['pl', 'pl pl-PL Uruchamianie…'],
    ['de', 'pl pl-PL Uruchamianie…'],
    ['EN', 'pl pl-PL Uruchamianie…'],
  ])('stored language %s: starts in Polish, then shows "%s"', async (language, shown) => {
    fake = installFakeBridge({ settings_get: () => settings(language) });
    render(
      <I18nProvider>
        <Probe onValue={() => undefined} />
      </I18nProvider>,
    );
    expect(screen.getByTestId('probe').textContent).toBe('pl pl-PL Uruchamianie…');
    expect(document.documentElement.lang).toBe('pl');
    await settle(fake);
    expect(screen.getByTestId('probe').textContent).toBe(shown);
    expect(document.documentElement.lang).toBe(shown.slice(0, 2));
  });

  it('stays in Polish when the settings cannot be read', async () => {
    fake = installFakeBridge({
      settings_get: () => {
        throw 'boom';
      },
    });
    render(
      <I18nProvider>
        <Probe onValue={() => undefined} />
      </I18nProvider>,
    );
    await settle(fake);
    expect(screen.getByTestId('probe').textContent).toBe('pl pl-PL Uruchamianie…');
  });

  it('setLocale switches at once and stores only the language', async () => {
    let stored = settings('pl');
    fake = installFakeBridge({
      settings_get: () => stored,
      settings_set: (args) => {
        stored = args.settings as typeof stored;
        return stored;
      },
    });
    let latest!: I18nValue;
    render(
      <I18nProvider>
        <Probe onValue={(v) => (latest = v)} />
      </I18nProvider>,
    );
    await settle(fake);
    const tBefore = latest.t;
    let done!: Promise<void>;
    act(() => {
      done = latest.setLocale('en');
    });
    expect(screen.getByTestId('probe').textContent).toBe('en en-GB Starting…');
    expect(latest.t).not.toBe(tBefore);
    // the document declares the language it is shown in
    expect(document.documentElement.lang).toBe('en');
    await act(async () => {
      await done;
    });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['settings_get', 'settings_get', 'settings_set']);
    expect(fake.callsOf('settings_set')[0].args).toEqual({ settings: { ...settings('pl'), language: 'en' } });
  });

  it('a language chosen before the start-up read answers is not undone by that answer', async () => {
    let stored = settings('pl');
    const firstRead = deferred<void>();
    let reads = 0;
    fake = installFakeBridge({
      settings_get: async () => {
        reads += 1;
        if (reads === 1) await firstRead.promise;
        return stored;
      },
      settings_set: (args) => {
        stored = args.settings as typeof stored;
        return stored;
      },
    });
    let latest!: I18nValue;
    render(
      <I18nProvider>
        <Probe onValue={(v) => (latest = v)} />
      </I18nProvider>,
    );
    let done!: Promise<void>;
    act(() => {
      done = latest.setLocale('en');
    });
    firstRead.resolve();
    await act(async () => {
      await done;
    });
    await settle(fake);
    expect(screen.getByTestId('probe').textContent).toBe('en en-GB Starting…');
    expect(stored.language).toBe('en');
  });

  it('keeps the new language when storing it fails', async () => {
    fake = installFakeBridge({
      settings_get: () => settings('pl'),
      settings_set: () => {
        throw 'disk full';
      },
    });
    let latest!: I18nValue;
    render(
      <I18nProvider>
        <Probe onValue={(v) => (latest = v)} />
      </I18nProvider>,
    );
    await settle(fake);
    await act(async () => {
      await latest.setLocale('en');
    });
    expect(screen.getByTestId('probe').textContent).toBe('en en-GB Starting…');
  });

  it('refuses use outside the provider', () => {
    fake = installFakeBridge();
    expect(() => render(<Probe onValue={() => undefined} />)).toThrow('useI18n outside I18nProvider');
  });
});
