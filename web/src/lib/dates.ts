// Calendar days as year-month-day text, read and written in local time.

const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

export function daysInMonth(year: number, month: number): number {
  // Day 0 of the following month is the last day of this one.
  const d = new Date(2000, 0, 1);
  d.setFullYear(year, month, 0);
  return d.getDate();
}

function localMidnight(year: number, monthIndex: number, day: number): Date {
  const d = new Date(2000, 0, 1);
  d.setFullYear(year, monthIndex, day);
  d.setHours(0, 0, 0, 0);
  return d;
}

/** The local midnight of a YYYY-MM-DD text naming a real day, else null. */
export function parseDay(text: string | null | undefined): Date | null {
  if (typeof text !== 'string') return null;
  const m = DAY_PATTERN.exec(text);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12) return null;
  if (day < 1 || day > daysInMonth(year, month)) return null;
  return localMidnight(year, month - 1, day);
}

const pad = (n: number, width: number) => String(n).padStart(width, '0');

/** The local year, month and day of a date as YYYY-MM-DD. */
export function formatDay(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

/** Today's local day as YYYY-MM-DD. */
export function todayDay(): string {
  return formatDay(new Date());
}

/** The first day of the date's month, at local midnight. */
export function startOfMonth(date: Date): Date {
  return localMidnight(date.getFullYear(), date.getMonth(), 1);
}

/** The first day of the month `count` months after the date's month. */
export function addMonths(month: Date, count: number): Date {
  return localMidnight(month.getFullYear(), month.getMonth() + count, 1);
}

/**
 * The 42 days (six weeks, Monday first) of the calendar page of `month`,
 * starting on the Monday on or before the first of the month.
 */
export function monthGrid(month: Date): Date[] {
  const first = startOfMonth(month);
  const back = (first.getDay() + 6) % 7;
  const days: Date[] = [];
  for (let i = 0; i < 42; i += 1) {
    days.push(localMidnight(first.getFullYear(), first.getMonth(), 1 - back + i));
  }
  return days;
}
