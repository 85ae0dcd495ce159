import { useEffect, useRef, useState } from 'preact/hooks';
import { ChevronRight, Plus, Trash2 } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import type { ProfileInfo } from '../../api/types';
import { Logo } from '../../components/Logo';
import { ProfileBadge } from '../../components/ProfileBadge';
import { errorText } from '../../lib/errors';
import { ADDABLE_ROLES, common, picker, roleLabel } from '../../texts';

/** The household's profiles, counting the primary one. */
export const MAX_PROFILES = 5;

export interface ProfilePickerProps {
  onSelect: (profile: ProfileInfo) => void;
}

/** The first screen: who is using the vault, adding and removing family
 *  members. */
export function ProfilePicker({ onSelect }: ProfilePickerProps) {
  // The first picker of the page starts from the list the page came with;
  // the list_profiles answer replaces it as it does the empty one.
  const [profiles, setProfiles] = useState<ProfileInfo[]>(() => platform.startProfiles() ?? []);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [role, setRole] = useState<string>('spouse');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const alive = useRef(true);

  const load = () =>
    commandClient.listProfiles().then(
      (list) => alive.current && setProfiles(list),
      () => alive.current && setError(picker.couldNotLoad),
    );

  useEffect(() => {
    void load();
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (adding) nameField.current?.focus();
  }, [adding]);

  const remove = async (profile: ProfileInfo) => {
    if (!(await platform.confirm(picker.removeQuestion(profile.name), { kind: 'warning' }))) return;
    try {
      await commandClient.deleteProfile(profile.id);
      await load();
    } catch {
      if (alive.current) setError(picker.couldNotRemove);
    }
  };

  const add = async (e?: Event) => {
    e?.preventDefault();
    if (busy) return;
    setError('');
    const trimmed = name.trim();
    if (!trimmed) {
      setError(picker.enterName);
      return;
    }
    setBusy(true);
    try {
      await commandClient.createProfile(trimmed, role);
      if (!alive.current) return;
      setName('');
      setRole('spouse');
      setAdding(false);
      await load();
    } catch (err) {
      if (!alive.current) return;
      setError(errorText(err, (err instanceof Error && err.message) || picker.couldNotAdd));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <main class="auth">
      <section class="auth-card">
        <header class="auth-head">
          <Logo large />
          <h1 class="slogan">{picker.slogan}</h1>
        </header>

        <ul class="profile-list">
          {profiles.map((p) => (
            <li class="profile-item" key={p.id}>
              <button type="button" class="profile-pick" onClick={() => onSelect(p)}>
                <ProfileBadge name={p.name} />
                <span class="profile-text">
                  <span class="profile-name">{p.name}</span>
                  <span class="profile-sub">
                    {p.role !== 'primary' ? `${roleLabel(p.role)} · ` : ''}
                    {p.has_vault ? picker.tapToUnlock : picker.tapToSetUp}
                  </span>
                </span>
                {p.id === 'default' && <ChevronRight class="profile-chevron" size={18} aria-hidden="true" />}
              </button>
              {p.id !== 'default' && (
                <button
                  type="button"
                  class="icon-btn profile-remove"
                  aria-label={picker.remove(p.name)}
                  title={picker.remove(p.name)}
                  onClick={() => void remove(p)}
                >
                  <Trash2 size={16} aria-hidden="true" />
                </button>
              )}
            </li>
          ))}
        </ul>

        {adding ? (
          <form class="add-form" onSubmit={add}>
            <div class="row">
              <input
                ref={nameField}
                class="input"
                aria-label={picker.nameLabel}
                placeholder={picker.namePlaceholder}
                value={name}
                onInput={(e) => setName(e.currentTarget.value)}
                // Enter adds even while "Add" is disabled, so a blank name
                // is told why nothing happens.
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    void add();
                  }
                }}
              />
              <select
                class="input"
                aria-label={picker.roleLabel}
                value={role}
                onChange={(e) => setRole(e.currentTarget.value)}
              >
                {ADDABLE_ROLES.map((r) => (
                  <option key={r} value={r}>
                    {roleLabel(r)}
                  </option>
                ))}
              </select>
            </div>
            <div class="row-end">
              <button type="button" class="btn" onClick={() => setAdding(false)}>
                {common.cancel}
              </button>
              <button type="submit" class="btn btn-primary" disabled={busy || !name.trim()}>
                {busy ? picker.adding : picker.add}
              </button>
            </div>
          </form>
        ) : (
          profiles.length < MAX_PROFILES && (
            <button type="button" class="btn btn-dashed btn-block" onClick={() => setAdding(true)}>
              <Plus size={16} aria-hidden="true" />
              {picker.addMember}
            </button>
          )
        )}

        <p class="error-line" role="alert">
          {error}
        </p>
      </section>
    </main>
  );
}
