// The modal that writes the orders of a date range to CSV files in a folder
// the provider picks with the system's folder picker.
import { useEffect, useId, useState } from 'preact/hooks';
import { backend } from '../backend';
import { invoke } from '../bridge';
import { useI18n } from '../i18n';
import { todayDay } from '../lib/dates';
import { errorText } from '../lib/errors';
import { localDayBack } from '../lib/history';
import { sharedControlStyles } from '../theme';
import type { ExportOrdersCsvResult } from '../types';
import { DateField } from './DateField';

export interface ExportCsvDialogProps {
  open: boolean;
  onClose(): void;
  onDone(result: ExportOrdersCsvResult): void;
  onError(text: string): void;
}

/** The folder picker's answer: one path, or null when cancelled (a list is not a folder). */
async function pickFolder(title: string): Promise<string | null> {
  const picked = await invoke<unknown>('plugin:dialog|open', {
    options: { directory: true, multiple: false, title },
  });
  return typeof picked === 'string' ? picked : null;
}

export function ExportCsvDialog({ open, onClose, onDone, onError }: ExportCsvDialogProps) {
  const { t } = useI18n();
  const fromId = useId();
  const toId = useId();
  const [from, setFrom] = useState(() => localDayBack(30));
  const [to, setTo] = useState(todayDay);
  const [completed, setCompleted] = useState(true);
  const [openOrders, setOpenOrders] = useState(true);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setFrom(localDayBack(30));
    setTo(todayDay());
    setCompleted(true);
    setOpenOrders(true);
    setBusy(false);
  }, [open]);

  if (!open) return null;

  const run = async () => {
    if (!completed && !openOrders) {
      onError(t('export.needStatus'));
      return;
    }
    if (from === '' || to === '' || to < from) {
      onError(t('export.needDates'));
      return;
    }
    setBusy(true);
    try {
      const directory = await pickFolder(t('export.folderTitle'));
      if (directory === null) return;
      const result = await backend.exportOrdersCsv({
        directory,
        date_from: from,
        date_to: to,
        include_completed: completed,
        include_open: openOrders,
      });
      onDone(result);
      onClose();
    } catch (err) {
      onError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div
      class="fixed inset-0 z-50 flex items-center justify-center bg-black/55 p-4"
      role="dialog"
      aria-modal="true"
      aria-labelledby={`${fromId}-title`}
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <style>{sharedControlStyles}</style>
      <div class="flex w-full max-w-[28rem] flex-col gap-4 rounded-2xl border border-[var(--line)] bg-[var(--bg-elev)] p-5 shadow-2xl" data-panel="export">
        <h2 id={`${fromId}-title`} class="text-lg font-semibold">
          {t('export.title')}
        </h2>
        <div class="flex flex-col gap-1.5">
          <label for={fromId} class="text-sm text-[var(--muted)]">
            {t('export.dateFrom')}
          </label>
          <DateField id={fromId} value={from} max={to} label={t('export.dateFrom')} onChange={setFrom} />
        </div>
        <div class="flex flex-col gap-1.5">
          <label for={toId} class="text-sm text-[var(--muted)]">
            {t('export.dateTo')}
          </label>
          <DateField id={toId} value={to} min={from} max={todayDay()} label={t('export.dateTo')} onChange={setTo} />
        </div>
        {/* A group rather than a fieldset: WebKit lays a legend out twice on the dialog's first showing. */}
        <div role="group" aria-labelledby={`${fromId}-statuses`}>
          <p id={`${fromId}-statuses`} class="mb-2 text-sm text-[var(--muted)]">
            {t('export.statuses')}
          </p>
          <div class="flex flex-col gap-2">
            <label class="flex items-center gap-2">
              <input
                type="checkbox"
                class="h-4 w-4 accent-[var(--primary)]"
                checked={completed}
                onChange={(e) => setCompleted(e.currentTarget.checked)}
              />
              {t('export.completed')}
            </label>
            <label class="flex items-center gap-2">
              <input
                type="checkbox"
                class="h-4 w-4 accent-[var(--primary)]"
                checked={openOrders}
                onChange={(e) => setOpenOrders(e.currentTarget.checked)}
              />
              {t('export.open')}
            </label>
          </div>
        </div>
        <p class="text-xs text-[var(--muted)]">{t('export.hint')}</p>
        <div class="flex flex-wrap items-center justify-end gap-2">
          <button type="button" class="btn-ghost disabled:opacity-50" disabled={busy} onClick={onClose}>
            {t('export.cancel')}
          </button>
          <button type="button" class="btn-primary disabled:opacity-50" disabled={busy} onClick={() => void run()}>
            {busy ? t('settings.exporting') : t('export.pickFolder')}
          </button>
        </div>
      </div>
    </div>
  );
}
