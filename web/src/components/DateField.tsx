// The page's day picker: a button showing the chosen day in the current
// language and a month calendar that opens below it.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useI18n } from '../i18n';
import { addMonths, formatDay, monthGrid, parseDay, startOfMonth } from '../lib/dates';

export interface DateFieldProps {
  value: string;
  onChange(day: string): void;
  min?: string;
  max?: string;
  disabled?: boolean;
  className?: string;
  id?: string;
  label?: string;
}

export const dateFieldStyles = `
.date-field-trigger {
  display: flex;
  align-items: center;
  justify-content: space-between;
  width: 100%;
  text-align: left;
  cursor: pointer;
}
.date-field-trigger:disabled { opacity: 0.5; cursor: not-allowed; }
.date-field-icon { color: var(--muted); font-size: 12px; margin-left: 8px; }
.date-field-pop {
  position: absolute;
  z-index: 80;
  left: 0;
  right: 0;
  top: calc(100% + 6px);
  padding: 12px;
  border-radius: 12px;
  border: 1px solid var(--line);
  background: var(--bg-elev);
  box-shadow: 0 12px 40px rgb(0 0 0 / 0.45);
}
.date-field-nav { display: flex; align-items: center; gap: 8px; margin-bottom: 10px; }
.date-field-month { flex: 1; text-align: center; font-size: 14px; font-weight: 600; text-transform: capitalize; }
.date-field-nav-btn {
  width: 32px;
  height: 32px;
  border-radius: 8px;
  border: 1px solid var(--line);
  background: transparent;
  color: var(--text);
  font-size: 18px;
  line-height: 1;
}
.date-field-nav-btn:hover { border-color: var(--primary); color: var(--primary); }
.date-field-weekdays {
  display: grid;
  grid-template-columns: repeat(7, minmax(0, 1fr));
  gap: 2px;
  margin-bottom: 4px;
  text-align: center;
  font-size: 11px;
  color: var(--muted);
}
.date-field-grid { display: grid; grid-template-columns: repeat(7, minmax(0, 1fr)); gap: 2px; }
.date-field-day {
  height: 32px;
  border: none;
  border-radius: 8px;
  background: transparent;
  color: var(--text);
  font-size: 13px;
}
.date-field-day.muted { color: var(--muted); opacity: 0.45; }
.date-field-day.today:not(.selected) { box-shadow: inset 0 0 0 1px var(--primary); }
.date-field-day.selected { background: var(--primary); color: var(--primary-text); font-weight: 600; }
.date-field-day:hover:not(:disabled):not(.selected) { background: var(--bg-panel); }
.date-field-day:disabled { opacity: 0.25; cursor: not-allowed; }
`;

/**
 * The press that closed the calendar ends without reaching the page: the
 * mouse events and the click that follow it are stopped, so the control under
 * the pointer is neither focused nor activated by a press that only closed
 * the calendar. The swallowing ends with that click, with the next press, or
 * a turn after the pointer is released (a drag ends without a click).
 */
function swallowRestOfPress(pressed: EventTarget | null): void {
  const mouse = ['mousedown', 'mouseup', 'auxclick', 'contextmenu'];
  const stop = (e: Event) => {
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  const onClick = (e: Event) => {
    // The click of this press lands on the pressed element or an ancestor.
    if (pressed instanceof Node && e.target instanceof Node && e.target.contains(pressed)) stop(e);
    done();
  };
  const later = () => setTimeout(done, 0);
  const done = () => {
    for (const name of mouse) document.removeEventListener(name, stop, true);
    document.removeEventListener('click', onClick, true);
    document.removeEventListener('pointerup', later, true);
    document.removeEventListener('pointercancel', later, true);
    document.removeEventListener('pointerdown', done, true);
  };
  for (const name of mouse) document.addEventListener(name, stop, true);
  document.addEventListener('click', onClick, true);
  document.addEventListener('pointerup', later, true);
  document.addEventListener('pointercancel', later, true);
  // Added while this press is being dispatched, so it does not see this press.
  document.addEventListener('pointerdown', done, true);
}

// Monday 1 to Sunday 7 January 2024: the source of the weekday names.
const WEEK = Array.from({ length: 7 }, (_, i) => new Date(2024, 0, 1 + i));

function shownText(value: string, dateLocale: string): string {
  const day = parseDay(value);
  if (day) return day.toLocaleDateString(dateLocale, { year: 'numeric', month: 'short', day: 'numeric' });
  return value ? value : '—';
}

export function DateField({ value, onChange, min, max, disabled, className, id, label }: DateFieldProps) {
  const { dateLocale } = useI18n();
  const autoId = useId();
  const outer = useRef<HTMLDivElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [month, setMonth] = useState<Date>(() => startOfMonth(parseDay(value) ?? new Date()));

  // On each opening, and on a new value while open, show the value's month
  // (before the calendar is painted, so that it never shows the old one).
  useLayoutEffect(() => {
    if (!open) return;
    const day = parseDay(value);
    if (day) setMonth(startOfMonth(day));
  }, [open, value]);

  // While open, Escape and a press outside close the calendar before any
  // other element of the page sees the event. Installed as the calendar is
  // drawn, not a frame later, so that no early key slips past.
  useLayoutEffect(() => {
    if (!open) return;
    const swallow = (e: Event) => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      swallow(e);
      setOpen(false);
      trigger.current?.focus();
    };
    const onPointer = (e: Event) => {
      const root = outer.current;
      if (root && e.target instanceof Node && root.contains(e.target)) return;
      swallow(e);
      swallowRestOfPress(e.target);
      setOpen(false);
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onPointer, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('pointerdown', onPointer, true);
    };
  }, [open]);

  // A press inside the calendar is not passed on to the elements around the
  // field. (A plain listener: the event's name is lower case everywhere.)
  useLayoutEffect(() => {
    const el = pop.current;
    if (!open || !el) return;
    const stop = (e: Event) => e.stopPropagation();
    el.addEventListener('pointerdown', stop);
    return () => el.removeEventListener('pointerdown', stop);
  }, [open]);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  const text = shownText(value, dateLocale);
  const selected = parseDay(value) ? value : '';
  const today = formatDay(new Date());
  const shownMonth = month.getMonth();

  const onTriggerKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (!disabled) setOpen(true);
    }
  };

  const classes = ['date-field', 'relative', className].filter(Boolean).join(' ');

  return (
    <div class={classes} ref={outer}>
      <style>{dateFieldStyles}</style>
      <button
        type="button"
        ref={trigger}
        id={id ?? autoId}
        class="field date-field-trigger"
        aria-haspopup="dialog"
        aria-expanded={open ? 'true' : 'false'}
        disabled={disabled}
        onClick={() => {
          if (!disabled) setOpen((o) => !o);
        }}
        onKeyDown={onTriggerKey}
      >
        <span>{text}</span>
        <span class="date-field-icon" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <div
          class="date-field-pop"
          role="dialog"
          aria-label={label ?? text}
          ref={pop}
        >
          <div class="date-field-nav">
            <button
              type="button"
              class="date-field-nav-btn"
              aria-label="Previous month"
              onClick={() => setMonth((m) => addMonths(m, -1))}
            >
              ‹
            </button>
            <div class="date-field-month">
              {month.toLocaleDateString(dateLocale, { month: 'long', year: 'numeric' })}
            </div>
            <button
              type="button"
              class="date-field-nav-btn"
              aria-label="Next month"
              onClick={() => setMonth((m) => addMonths(m, 1))}
            >
              ›
            </button>
          </div>
          <div class="date-field-weekdays">
            {WEEK.map((d) => (
              <span key={d.getDay()}>{d.toLocaleDateString(dateLocale, { weekday: 'narrow' })}</span>
            ))}
          </div>
          <div class="date-field-grid">
            {monthGrid(month).map((d) => {
              const dayText = formatDay(d);
              const off = (!!min && dayText < min) || (!!max && dayText > max);
              const cls = ['date-field-day'];
              if (d.getMonth() !== shownMonth) cls.push('muted');
              if (dayText === selected) cls.push('selected');
              if (dayText === today) cls.push('today');
              return (
                <button
                  key={dayText}
                  type="button"
                  class={cls.join(' ')}
                  data-day={dayText}
                  disabled={off}
                  onClick={() => {
                    if (off) return;
                    onChange(dayText);
                    setOpen(false);
                    trigger.current?.focus();
                  }}
                >
                  {d.getDate()}
                </button>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
