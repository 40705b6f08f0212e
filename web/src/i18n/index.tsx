// The page dictionary: lookup with fallbacks and placeholders, the provider
// that holds the current language and keeps it in step with the settings,
// and the label of a request type.
import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { backend, updateSettings } from '../backend';
import { en } from './en';
import { pl } from './pl';

export type Locale = 'pl' | 'en';
export type DictKey = keyof typeof pl;
export type TValues = Record<string, string | number>;
export type TFunction = (key: DictKey, values?: TValues) => string;

const dictionaries: Record<Locale, Record<string, string>> = { pl, en };

function own(dict: Record<string, string>, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(dict, key) ? dict[key] : undefined;
}

/** Whether the dictionary has a text for the key. */
export function hasKey(key: string): boolean {
  return own(pl, key) !== undefined || own(en, key) !== undefined;
}

/**
 * The text of `key` in `locale` (else Polish, else the key itself) with every
 * `{name}` of `values` filled in, name by name in their order.
 */
export function translate(locale: Locale, key: string, values?: TValues): string {
  let text = own(dictionaries[locale], key) ?? own(pl, key) ?? key;
  if (values) {
    for (const name of Object.keys(values)) {
      text = text.split(`{${name}}`).join(String(values[name]));
    }
  }
  return text;
}

// One lookup function per language, so that its identity changes exactly when
// the language does.
const lookups: Record<Locale, TFunction> = {
  pl: (key, values) => translate('pl', key, values),
  en: (key, values) => translate('en', key, values),
};

export function tFor(locale: Locale): TFunction {
  return lookups[locale];
}

export function dateLocaleOf(locale: Locale): string {
  return locale === 'en' ? 'en-GB' : 'pl-PL';
}

export interface I18nValue {
  locale: Locale;
  t: TFunction;
  setLocale(locale: Locale): Promise<void>;
  dateLocale: string;
}

const I18nContext = createContext<I18nValue | null>(null);

export interface I18nProviderProps {
  children?: ComponentChildren;
}

export function I18nProvider({ children }: I18nProviderProps) {
  const [locale, setLocaleState] = useState<Locale>('pl');
  // Set once the user chose a language, so that a late answer of the start-up
  // read cannot undo that choice.
  const chosen = useRef(false);

  useEffect(() => {
    let live = true;
    backend.settingsGet().then(
      (settings) => {
        if (!live || chosen.current) return;
        const language = settings?.language;
        if (language === 'pl' || language === 'en') setLocaleState(language);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const setLocale = useCallback(async (next: Locale) => {
    chosen.current = true;
    setLocaleState(next);
    try {
      await updateSettings((current) => ({ ...current, language: next }));
    } catch {
      // The page keeps the new language even when storing it failed.
    }
  }, []);

  // Screen readers and the browser's own text handling follow the page's language.
  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const value = useMemo<I18nValue>(
    () => ({ locale, t: tFor(locale), setLocale, dateLocale: dateLocaleOf(locale) }),
    [locale, setLocale],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useI18n outside I18nProvider');
  return value;
}

const KNOWN_TYPES = new Set([
  'heatingFuelDelivery',
  'heatPumpService',
  'boilerService',
  'heatingSystemService',
  'lpgAutogasDelivery',
  'gasCylinderDelivery',
]);

/** The label of a request type: known types translated, others as received. */
export function requestTypeLabel(t: TFunction, type: string | null | undefined): string {
  if (!type) return t('type.fallback');
  if (KNOWN_TYPES.has(type)) return t(`type.${type}` as DictKey);
  return type;
}
