import { act, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DateField, type DateFieldProps } from '../src/components/DateField';
import { I18nProvider, useI18n } from '../src/i18n';
import { installFakeBridge, type FakeBridge } from '../src/testing/fakeBridge';
import { settings, settle } from './helpers';

const SHORT = { year: 'numeric', month: 'short', day: 'numeric' } as const;

function Controlled(props: Partial<DateFieldProps> & { initial: string; onPick?(day: string): void }) {
  const { initial, onPick, ...rest } = props;
  const [value, setValue] = useState(initial);
  return (
    <DateField
      {...rest}
      value={value}
      onChange={(day) => {
        onPick?.(day);
        setValue(day);
      }}
    />
  );
}

let fake: FakeBridge;

async function mount(ui: preact.ComponentChildren, language = 'en') {
  fake.on('settings_get', () => settings(language));
  const view = render(<I18nProvider>{ui}</I18nProvider>);
  await settle(fake);
  return view;
}

const trigger = () => document.querySelector<HTMLButtonElement>('.date-field-trigger')!;
const days = () => Array.from(document.querySelectorAll<HTMLButtonElement>('.date-field-day'));
const day = (text: string) => document.querySelector<HTMLButtonElement>(`.date-field-day[data-day="${text}"]`)!;
// jsdom has no PointerEvent: a mouse event of that name stands in for it.
function press(target: Element): boolean {
  let notCancelled = true;
  act(() => {
    notCancelled = target.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, cancelable: true, composed: true }));
  });
  return notCancelled;
}
const monthTitle = () => document.querySelector('.date-field-month')!.textContent;

beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

describe('DateField', () => {
  it('shows the day in the page language and opens on its month, Monday first', async () => {
    await mount(<Controlled initial="2025-03-07" />, 'en');
    const expected = new Date(2025, 2, 7).toLocaleDateString('en-GB', SHORT);
    expect(trigger().textContent).toBe(`${expected}▾`);
    expect(trigger().getAttribute('aria-haspopup')).toBe('dialog');
    expect(trigger().getAttribute('aria-expanded')).toBe('false');
    expect(trigger().className).toContain('field');
    expect(trigger().className).toContain('date-field-trigger');

    fireEvent.click(trigger());
    expect(trigger().getAttribute('aria-expanded')).toBe('true');
    const dialog = screen.getByRole('dialog');
    expect(dialog.getAttribute('aria-label')).toBe(expected);
    expect(monthTitle()).toBe(new Date(2025, 2, 1).toLocaleDateString('en-GB', { month: 'long', year: 'numeric' }));
    const names = Array.from(document.querySelectorAll('.date-field-weekdays > *')).map((e) => e.textContent);
    expect(names).toEqual(
      [1, 2, 3, 4, 5, 6, 7].map((d) => new Date(2024, 0, d).toLocaleDateString('en-GB', { weekday: 'narrow' })),
    );
    const all = days();
    expect(all).toHaveLength(42);
    expect(all[0].dataset.day).toBe('2025-02-24');
    expect(all[0].textContent).toBe('24');
    expect(all.filter((b) => b.classList.contains('selected')).map((b) => b.dataset.day)).toEqual(['2025-03-07']);
    expect(all.filter((b) => b.classList.contains('muted')).map((b) => b.dataset.day)).toEqual([
      '2025-02-24', '2025-02-25', '2025-02-26', '2025-02-27', '2025-02-28',
      '2025-04-01', '2025-04-02', '2025-04-03', '2025-04-04', '2025-04-05', '2025-04-06',
    ]);
    // the navigation names are English in both languages
    expect(screen.getByRole('button', { name: 'Previous month' }).textContent).toBe('‹');
    expect(screen.getByRole('button', { name: 'Next month' }).textContent).toBe('›');
  });

  it('uses the Polish date locale in Polish', async () => {
    await mount(<Controlled initial="2025-03-07" label="Dzień" />, 'pl');
    expect(trigger().textContent).toBe(`${new Date(2025, 2, 7).toLocaleDateString('pl-PL', SHORT)}▾`);
    fireEvent.click(trigger());
    expect(screen.getByRole('dialog', { name: 'Dzień' })).toBeTruthy();
    expect(monthTitle()).toBe(new Date(2025, 2, 1).toLocaleDateString('pl-PL', { month: 'long', year: 'numeric' }));
    expect(screen.getByRole('button', { name: 'Previous month' })).toBeTruthy();
  });

  it('marks today and opens an empty field on the current month', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 4, 20, 23, 30));
    await mount(<Controlled initial="" />);
    expect(trigger().textContent).toBe('—▾');
    fireEvent.click(trigger());
    expect(monthTitle()).toBe(new Date(2025, 4, 1).toLocaleDateString('en-GB', { month: 'long', year: 'numeric' }));
    expect(days().filter((b) => b.classList.contains('today')).map((b) => b.dataset.day)).toEqual(['2025-05-20']);
    expect(days().some((b) => b.classList.contains('selected'))).toBe(false);
  });

  it('shows an invalid value as written and selects nothing', async () => {
    await mount(<Controlled initial="2025-02-30" />);
    expect(trigger().textContent).toBe('2025-02-30▾');
    fireEvent.click(trigger());
    expect(days().some((b) => b.classList.contains('selected'))).toBe(false);
  });

  it('picks an enabled day, reports it and closes', async () => {
    const picked: string[] = [];
    await mount(<Controlled initial="2025-03-07" onPick={(d) => picked.push(d)} />);
    fireEvent.click(trigger());
    fireEvent.click(day('2025-03-12'));
    expect(picked).toEqual(['2025-03-12']);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(trigger().textContent).toContain(new Date(2025, 2, 12).toLocaleDateString('en-GB', SHORT));
  });

  it('disables the days outside min and max, in every month', async () => {
    const picked: string[] = [];
    await mount(<Controlled initial="2025-03-12" min="2025-03-10" max="2025-04-02" onPick={(d) => picked.push(d)} />);
    fireEvent.click(trigger());
    expect(day('2025-03-09').disabled).toBe(true);
    expect(day('2025-03-10').disabled).toBe(false);
    expect(day('2025-04-02').disabled).toBe(false);
    expect(day('2025-04-03').disabled).toBe(true);
    fireEvent.click(day('2025-03-09'));
    expect(picked).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Previous month' }));
    expect(days().every((b) => b.disabled)).toBe(true);
  });

  it('re-syncs the shown month to the value on each opening', async () => {
    await mount(<Controlled initial="2025-03-07" />);
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole('button', { name: 'Next month' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next month' }));
    expect(days()[0].dataset.day).toBe('2025-04-28');
    fireEvent.click(trigger()); // closes
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(trigger());
    expect(days()[0].dataset.day).toBe('2025-02-24');
  });

  it('follows a new value while open to its month; an invalid one leaves the month shown', async () => {
    const field = (value: string) => (
      <I18nProvider>
        <DateField value={value} onChange={() => undefined} />
      </I18nProvider>
    );
    const view = await mount(field('2025-03-07').props.children);
    fireEvent.click(trigger());
    expect(days()[0].dataset.day).toBe('2025-02-24');
    view.rerender(field('2025-09-15'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(days()[0].dataset.day).toBe('2025-09-01');
    expect(days().filter((b) => b.classList.contains('selected')).map((b) => b.dataset.day)).toEqual(['2025-09-15']);
    view.rerender(field('2025-13-01'));
    expect(days()[0].dataset.day).toBe('2025-09-01');
    expect(days().some((b) => b.classList.contains('selected'))).toBe(false);
  });

  it.each(['ArrowDown', 'Enter', ' '])('opens with the key %j and suppresses its default', async (key) => {
    await mount(<Controlled initial="2025-03-07" />);
    const notCancelled = fireEvent.keyDown(trigger(), { key });
    expect(notCancelled).toBe(false);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('closes on Escape before any other listener sees it', async () => {
    const seen: string[] = [];
    const onKey = (e: KeyboardEvent) => seen.push(e.key);
    document.addEventListener('keydown', onKey);
    try {
      await mount(
        <div onKeyDown={(e) => seen.push(`outer ${e.key}`)}>
          <Controlled initial="2025-03-07" />
        </div>,
      );
      fireEvent.click(trigger());
      const notCancelled = fireEvent.keyDown(day('2025-03-10'), { key: 'Escape' });
      expect(notCancelled).toBe(false);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(seen).toEqual([]);
      // Closed: Escape passes by untouched.
      expect(fireEvent.keyDown(trigger(), { key: 'Escape' })).toBe(true);
      expect(seen).toEqual(['outer Escape', 'Escape']);
    } finally {
      document.removeEventListener('keydown', onKey);
    }
  });

  it('closes on a press outside and cancels that press; a press inside stays inside', async () => {
    const seen: string[] = [];
    await mount(
      <div id="wrapper">
        <button type="button" id="other">
          other
        </button>
        <Controlled initial="2025-03-07" />
      </div>,
    );
    const wrapper = document.getElementById('wrapper')!;
    const other = document.getElementById('other')!;
    wrapper.addEventListener('pointerdown', () => seen.push('wrapper'));
    other.addEventListener('pointerdown', () => seen.push('other'));

    fireEvent.click(trigger());
    press(day('2025-03-10'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(seen).toEqual([]);

    const notCancelled = press(other);
    expect(notCancelled).toBe(false);
    expect(seen).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();

    // Once closed, the page gets its presses again.
    expect(press(other)).toBe(true);
    expect(seen).toEqual(['other', 'wrapper']);
    // and a press on the closed field's button passes by too
    press(trigger());
    expect(seen).toEqual(['other', 'wrapper', 'wrapper']);
  });

  it('swallows the click of the press that closed it, and only that one', async () => {
    const clicks: string[] = [];
    await mount(
      <div>
        <button type="button" id="other" onClick={() => clicks.push('other')}>
          other
        </button>
        <Controlled initial="2025-03-07" />
      </div>,
    );
    const other = document.getElementById('other')!;
    fireEvent.click(trigger());
    press(other);
    fireEvent.mouseDown(other);
    fireEvent.mouseUp(other);
    fireEvent.click(other);
    expect(clicks).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
    // the next click is the page's again
    fireEvent.click(other);
    expect(clicks).toEqual(['other']);
  });

  it('gives the focus back to its button after a pick and after Escape', async () => {
    await mount(<Controlled initial="2025-03-07" />);
    fireEvent.click(trigger());
    day('2025-03-12').focus();
    fireEvent.click(day('2025-03-12'));
    expect(document.activeElement).toBe(trigger());
    fireEvent.click(trigger());
    day('2025-03-13').focus();
    fireEvent.keyDown(day('2025-03-13'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  it('stops watching the page when it disappears', async () => {
    const view = await mount(<Controlled initial="2025-03-07" />);
    fireEvent.click(trigger());
    view.unmount();
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(true);
  });

  it('cannot be opened while disabled', async () => {
    await mount(<Controlled initial="2025-03-07" disabled id="day" className="mt-2" />);
    const button = trigger();
    expect(button.disabled).toBe(true);
    expect(button.id).toBe('day');
    expect(button.closest('.date-field')!.className).toBe('date-field relative mt-2');
    fireEvent.click(button);
    fireEvent.keyDown(button, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('gives each field its own id when none is given', async () => {
    await mount(
      <>
        <Controlled initial="" />
        <Controlled initial="" />
      </>,
    );
    const ids = Array.from(document.querySelectorAll('.date-field-trigger')).map((b) => b.id);
    expect(ids[0]).toBeTruthy();
    expect(ids[0]).not.toBe(ids[1]);
  });

  it('follows a language change', async () => {
    function Switcher() {
      const { setLocale } = useI18n();
      return (
        <>
          <button type="button" onClick={() => void setLocale('en')}>
            switch
          </button>
          <Controlled initial="2025-03-07" />
        </>
      );
    }
    fake.on('settings_set', (args) => args.settings);
    await mount(<Switcher />, 'pl');
    expect(trigger().textContent).toBe(`${new Date(2025, 2, 7).toLocaleDateString('pl-PL', SHORT)}▾`);
    fireEvent.click(screen.getByText('switch'));
    await settle(fake);
    expect(trigger().textContent).toBe(`${new Date(2025, 2, 7).toLocaleDateString('en-GB', SHORT)}▾`);
  });
});
