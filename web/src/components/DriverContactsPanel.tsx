// The provider's saved drivers (a name and an e-mail, no account), to whom
// fulfilment links are sent: listed, added, changed and deleted here.
import { useEffect, useId, useState } from 'preact/hooks';
import { backend } from '../backend';
import type { TFunction } from '../i18n';
import { errorText } from '../lib/errors';
import type { DriverContact } from '../types';

export interface DriverContactsPanelProps {
  t: TFunction;
  onError(text: string): void;
}

/** A saved driver in one line: "name (email)", or the e-mail alone without a name. */
export function driverContactLabel(contact: Pick<DriverContact, 'name' | 'email'>): string {
  const name = (contact.name ?? '').trim();
  return name !== '' ? `${name} (${contact.email})` : contact.email;
}

export function DriverContactsPanel({ t, onError }: DriverContactsPanelProps) {
  const nameId = useId();
  const emailId = useId();
  const [contacts, setContacts] = useState<DriverContact[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [editing, setEditing] = useState<number | null>(null);

  const reload = async () => {
    setLoading(true);
    try {
      setContacts((await backend.listDriverContacts()) ?? []);
    } catch (err) {
      onError(errorText(err));
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void reload();
    // Loaded once when shown; each change reloads it itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const clearForm = () => {
    setName('');
    setEmail('');
    setEditing(null);
  };

  const save = async () => {
    const mail = email.trim();
    if (mail === '') return;
    setBusy(true);
    try {
      if (editing !== null) await backend.updateDriverContact(editing, name.trim(), mail);
      else await backend.createDriverContact(name.trim(), mail);
      clearForm();
      await reload();
    } catch (err) {
      onError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (id: number) => {
    setBusy(true);
    try {
      await backend.deleteDriverContact(id);
      if (editing === id) clearForm();
      await reload();
    } catch (err) {
      onError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="flex flex-col gap-3" data-panel="drivers">
      <p class="text-sm text-[var(--muted)]">{t('drivers.hint')}</p>
      {loading ? (
        <p class="text-[var(--muted)]">{t('settings.loading')}</p>
      ) : contacts.length === 0 ? (
        <p class="text-[var(--muted)]">{t('drivers.empty')}</p>
      ) : (
        <ul class="m-0 flex list-none flex-col p-0">
          {contacts.map((c) => (
            <li
              key={c.id}
              data-contact={c.id}
              class="flex items-center justify-between gap-3 border-b border-[var(--line)] py-2 last:border-0"
            >
              <div class="min-w-0">
                <div class="truncate font-medium">{c.name ? c.name : c.email}</div>
                {c.name ? <div class="truncate text-sm text-[var(--muted)]">{c.email}</div> : null}
              </div>
              <div class="flex shrink-0 gap-2">
                <button
                  type="button"
                  class="btn-ghost disabled:opacity-50"
                  disabled={busy}
                  onClick={() => {
                    setEditing(c.id);
                    setName(c.name ?? '');
                    setEmail(c.email ?? '');
                  }}
                >
                  {t('drivers.edit')}
                </button>
                <button type="button" class="btn-ghost disabled:opacity-50" disabled={busy} onClick={() => void remove(c.id)}>
                  {t('drivers.delete')}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      <div class="flex flex-col gap-1">
        <label for={nameId} class="text-sm text-[var(--muted)]">
          {t('drivers.name')}
        </label>
        <input id={nameId} class="field" type="text" value={name} disabled={busy} onInput={(e) => setName(e.currentTarget.value)} />
      </div>
      <div class="flex flex-col gap-1">
        <label for={emailId} class="text-sm text-[var(--muted)]">
          {t('drivers.email')}
        </label>
        <input
          id={emailId}
          class="field"
          type="email"
          value={email}
          disabled={busy}
          onInput={(e) => setEmail(e.currentTarget.value)}
        />
      </div>
      <div class="flex flex-wrap items-center gap-2">
        <button
          type="button"
          class="btn-primary disabled:opacity-50"
          disabled={busy || email.trim() === ''}
          onClick={() => void save()}
        >
          {editing !== null ? t('drivers.save') : t('drivers.add')}
        </button>
        {editing !== null && (
          <button type="button" class="btn-ghost disabled:opacity-50" disabled={busy} onClick={clearForm}>
            {t('drivers.cancel')}
          </button>
        )}
      </div>
    </div>
  );
}
