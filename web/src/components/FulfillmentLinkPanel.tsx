// E-mails a one-off fulfilment link to a driver or technician (no account
// needed), revokes it, and shows the last link sent from this view.
import { useEffect, useId, useState } from 'preact/hooks';
import { backend } from '../backend';
import { useI18n } from '../i18n';
import { createdAtText } from '../screens/RequestListView';
import type { DriverContact, ServiceRequestDetails } from '../types';
import { driverContactLabel } from './DriverContactsPanel';

export interface FulfillmentLinkPanelProps {
  request: ServiceRequestDetails;
  /** Shared by sending and revoking. */
  busy: boolean;
  /** The link returned by the last send in this view, or null. */
  lastUrl: string | null;
  onSend(email: string, name: string | null): void;
  onRevoke(): void;
  onOpenLink(): void;
}

export function FulfillmentLinkPanel({ request, busy, lastUrl, onSend, onRevoke, onOpenLink }: FulfillmentLinkPanelProps) {
  const { t, dateLocale } = useI18n();
  const pickId = useId();
  const nameId = useId();
  const emailId = useId();
  const [email, setEmail] = useState(request.fulfillment_driver_email ?? '');
  const [name, setName] = useState(request.fulfillment_driver_name ?? '');
  const [contacts, setContacts] = useState<DriverContact[]>([]);
  const [selected, setSelected] = useState('');
  const storedEmail = request.fulfillment_driver_email;
  const storedName = request.fulfillment_driver_name;

  useEffect(() => {
    setEmail(storedEmail ?? '');
    if (storedName) setName(storedName);
  }, [storedEmail, storedName]);

  useEffect(() => {
    let live = true;
    backend.listDriverContacts().then(
      (list) => {
        if (!live) return;
        const all = Array.isArray(list) ? list : [];
        setContacts(all);
        const wanted = (storedEmail ?? '').toLowerCase();
        const match = all.find((c) => (c.email ?? '').toLowerCase() === wanted);
        if (match) {
          setSelected(String(match.id));
          setName(match.name ?? '');
          setEmail(match.email ?? '');
        }
      },
      () => {
        if (live) setContacts([]);
      },
    );
    return () => {
      live = false;
    };
  }, [storedEmail]);

  const choose = (value: string) => {
    setSelected(value);
    const contact = contacts.find((c) => String(c.id) === value);
    setEmail(contact ? (contact.email ?? '') : '');
    setName(contact ? (contact.name ?? '') : '');
  };

  const sentAt = request.fulfillment_token_sent_at ? createdAtText(request.fulfillment_token_sent_at, dateLocale) : null;
  const trimmedName = name.trim();

  return (
    <section class="flex flex-col gap-3 rounded-2xl border border-[var(--line)] bg-[var(--bg-panel)] p-5" data-panel="link">
      <div class="flex flex-col gap-1">
        <label for={pickId} class="text-sm text-[var(--muted)]">
          {t('drivers.pick')}
        </label>
        <select id={pickId} class="field" value={selected} disabled={busy} onChange={(e) => choose(e.currentTarget.value)}>
          <option value="">{t('drivers.pickPlaceholder')}</option>
          {contacts.map((c) => (
            <option key={c.id} value={String(c.id)}>
              {driverContactLabel(c)}
            </option>
          ))}
        </select>
      </div>
      <div class="flex flex-col gap-1">
        <label for={nameId} class="text-sm text-[var(--muted)]">
          {t('drivers.name')}
        </label>
        <input
          id={nameId}
          class="field"
          type="text"
          value={name}
          disabled={busy}
          onInput={(e) => {
            setName(e.currentTarget.value);
            setSelected('');
          }}
        />
      </div>
      <div class="flex flex-col gap-1">
        <label for={emailId} class="text-sm text-[var(--muted)]">
          {t('detail.sendLinkEmail')}
        </label>
        <input
          id={emailId}
          class="field"
          type="email"
          autocomplete="email"
          placeholder={t('drivers.otherEmail')}
          value={email}
          disabled={busy}
          onInput={(e) => {
            setEmail(e.currentTarget.value);
            setSelected('');
          }}
        />
      </div>
      <p class="text-sm text-[var(--muted)]">{t('detail.sendLinkHint')}</p>
      {sentAt && (
        <p class="text-sm text-[var(--muted)]" data-last-sent>
          {t('detail.lastLinkAt', { when: sentAt })}
        </p>
      )}
      <div class="flex flex-wrap items-center gap-2">
        <button
          type="button"
          class="btn-primary disabled:opacity-50"
          disabled={busy || email.trim() === ''}
          onClick={() => onSend(email.trim(), trimmedName === '' ? null : trimmedName)}
        >
          {busy ? t('detail.sendingLink') : t('detail.sendLinkBtn')}
        </button>
        {request.fulfillment_link_active === true && (
          <button type="button" class="btn-ghost disabled:opacity-50" disabled={busy} onClick={onRevoke}>
            {busy ? t('detail.revokingLink') : t('detail.revokeLink')}
          </button>
        )}
      </div>
      {lastUrl && (
        <div class="flex flex-col gap-2">
          <p class="text-sm text-[var(--muted)]">{t('detail.linkCopied')}</p>
          <input
            class="field"
            type="text"
            readOnly
            value={lastUrl}
            aria-label={t('detail.linkCopied')}
            onFocus={(e) => e.currentTarget.select()}
          />
          <div>
            <button type="button" class="btn-ghost" onClick={onOpenLink}>
              {t('detail.openLink')}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
