import { describe, expect, it } from 'vitest';
import { addMonths, formatDay, monthGrid, parseDay, startOfMonth } from '../src/lib/dates';

describe('parseDay and formatDay', () => {
  it.each([
    ['2025-03-07', [2025, 2, 7]],
    ['2024-02-29', [2024, 1, 29]],
    ['2000-02-29', [2000, 1, 29]],
    ['0099-12-31', [99, 11, 31]],
    // the days on which the clocks change in Warsaw
    ['2025-03-30', [2025, 2, 30]],
    ['2025-10-26', [2025, 9, 26]],
  ] as const)('%s is local midnight of that day', (text, [y, m, d]) => {
    const day = parseDay(text)!;
    expect(day).not.toBeNull();
    expect([day.getFullYear(), day.getMonth(), day.getDate()]).toEqual([y, m, d]);
    expect([day.getHours(), day.getMinutes(), day.getSeconds(), day.getMilliseconds()]).toEqual([0, 0, 0, 0]);
    expect(formatDay(day)).toBe(text);
  });

  it.each([
    '2024-02-30', '2023-02-29', '1900-02-29', '2024-2-3', '2024-13-01', '2024-00-10', '2024-01-00',
    '2024-04-31', ' 2024-01-01', '2024-01-01 ', '2024-01-01T00:00', '20240101', '', '２０２４-01-01',
  ])('%j is not a day', (text) => {
    expect(parseDay(text)).toBeNull();
  });

  it('reads non-text as nothing', () => {
    expect(parseDay(null)).toBeNull();
    expect(parseDay(undefined)).toBeNull();
  });

  it('formats the local day, not the UTC one', () => {
    expect(formatDay(new Date(2025, 0, 1, 0, 30))).toBe('2025-01-01');
    expect(formatDay(new Date(2025, 11, 31, 23, 59))).toBe('2025-12-31');
    expect(formatDay(new Date(7, 0, 5))).toBe('1907-01-05');
  });
});

describe('month grid', () => {
  it.each([
    ['2025-03-15', '2025-02-24', '2025-04-06'],
    ['2025-09-01', '2025-09-01', '2025-10-12'],
    ['2025-06-30', '2025-05-26', '2025-07-06'],
    ['2025-10-10', '2025-09-29', '2025-11-09'],
    ['2024-02-01', '2024-01-29', '2024-03-10'],
  ])('the page of %s runs from %s to %s, Monday first', (inMonth, first, last) => {
    const grid = monthGrid(parseDay(inMonth)!);
    expect(grid).toHaveLength(42);
    expect(formatDay(grid[0])).toBe(first);
    expect(formatDay(grid[41])).toBe(last);
    expect(grid[0].getDay()).toBe(1);
    // 42 consecutive days, none twice, also across a clock change
    const texts = grid.map(formatDay);
    expect(new Set(texts).size).toBe(42);
    for (let i = 1; i < 42; i += 1) {
      const prev = grid[i - 1];
      const next = new Date(prev.getFullYear(), prev.getMonth(), prev.getDate() + 1);
      expect(texts[i]).toBe(formatDay(next));
    }
  });

  it('moves by whole months from the first of the month', () => {
    const jan31 = parseDay('2025-01-31')!;
    expect(formatDay(startOfMonth(jan31))).toBe('2025-01-01');
    expect(formatDay(addMonths(startOfMonth(jan31), 1))).toBe('2025-02-01');
    expect(formatDay(addMonths(parseDay('2025-01-01')!, -1))).toBe('2024-12-01');
  });
});
