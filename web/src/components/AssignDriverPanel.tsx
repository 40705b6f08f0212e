// Assigns an in-progress job to one of the company's employees, or takes it back.
import { useId, useState } from 'preact/hooks';
import { useI18n } from '../i18n';
import type { ServiceRequestDetails, UserShort } from '../types';

export interface AssignDriverPanelProps {
  request: ServiceRequestDetails;
  employees: readonly UserShort[];
  busy: boolean;
  /** The chosen employee's id, or null for nobody; resolves once the change has settled. */
  onAssign(userId: number | null): Promise<unknown>;
}

/** An employee in one line: the names, else the e-mail, else "#" and the id. */
export function employeeLabel(e: UserShort): string {
  const names = `${e.first_name ?? ''} ${e.last_name ?? ''}`.trim();
  if (names !== '') return names;
  if (e.email) return e.email;
  return `#${String(e.id)}`;
}

export function AssignDriverPanel({ request, employees, busy, onAssign }: AssignDriverPanelProps) {
  const { t } = useI18n();
  const id = useId();
  // The choice shows while it is stored; afterwards the request's own value shows again.
  const [pending, setPending] = useState<string | null>(null);
  const stored = request.assigned_user_id ? String(request.assigned_user_id) : '';

  const choose = async (value: string) => {
    setPending(value);
    try {
      await onAssign(value === '' ? null : Number(value));
    } finally {
      setPending(null);
    }
  };

  return (
    <section class="flex flex-col gap-2 rounded-2xl border border-[var(--line)] bg-[var(--bg-panel)] p-5" data-panel="assign">
      <label for={id} class="text-sm text-[var(--muted)]">
        {t('detail.assignDriver')}
      </label>
      <select id={id} class="field" value={pending ?? stored} disabled={busy} onChange={(e) => void choose(e.currentTarget.value)}>
        <option value="">{busy ? t('detail.assigning') : t('detail.assignNone')}</option>
        {employees.map((e) => (
          <option key={String(e.id)} value={String(e.id)}>
            {employeeLabel(e)}
          </option>
        ))}
      </select>
      <p class="text-sm text-[var(--muted)]">{t('detail.assignHint')}</p>
    </section>
  );
}
