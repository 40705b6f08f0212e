// A page with one date field, for the browser tests of its keyboard and
// pointer handling. Without the native side the page stays in Polish.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import '../../src/index.css';
import { DateField } from '../../src/components/DateField';
import { I18nProvider } from '../../src/i18n';
import { sharedControlStyles } from '../../src/theme';

const seen: string[] = [];
(window as unknown as { __seen: string[] }).__seen = seen;
document.addEventListener('keydown', (e) => seen.push(`key ${e.key}`));
document.addEventListener('pointerdown', (e) => seen.push(`press ${(e.target as Element).id || 'other'}`));
document.addEventListener('mousedown', (e) => seen.push(`mousedown ${(e.target as Element).id || 'other'}`));
document.addEventListener('click', (e) => seen.push(`click ${(e.target as Element).id || 'other'}`));

function Harness() {
  const [value, setValue] = useState('2025-03-07');
  return (
    <div class="flex max-w-md flex-col gap-4 p-8">
      <style>{sharedControlStyles}</style>
      <button type="button" id="outside" class="btn-ghost">
        outside
      </button>
      <DateField value={value} onChange={setValue} min="2025-03-03" label="Dzień" id="day" />
      <output id="value">{value}</output>
      <DateField value="" onChange={setValue} disabled id="day-off" />
      <div id="bp-sm" class="flex flex-col sm:flex-row">
        <span>a</span>
        <span>b</span>
      </div>
      <div id="bp-lg" class="grid lg:grid-cols-2">
        <span>a</span>
        <span>b</span>
      </div>
    </div>
  );
}

const root = document.getElementById('root');
if (root) {
  render(
    <I18nProvider>
      <Harness />
    </I18nProvider>,
    root,
  );
}
