import { useEffect, useRef, useState } from 'preact/hooks';
import { ChevronDown, Lock } from 'lucide-preact';
import { ProfileBadge } from '../../components/ProfileBadge';
import { LOCK_APP, PROFILE_MENU_ENTRIES, T } from './texts';

export type MenuEntry = (typeof PROFILE_MENU_ENTRIES)[number] | typeof LOCK_APP;

export function ProfileMenu({ name, onChoose }: { name: string; onChoose(entry: MenuEntry): void }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
      }
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const choose = (entry: MenuEntry) => {
    // The entry goes with the menu: the focus waits on the menu's button,
    // where a dialog the entry opens gives it back.
    button.current?.focus();
    setOpen(false);
    onChoose(entry);
  };
  return (
    <div class="menu-anchor" ref={root}>
      <button
        ref={button}
        type="button"
        class="menu-button"
        aria-label={T.profileMenu}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <ProfileBadge name={name} small />
        <span class="profile-name ellipsis">{name}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div class="menu" role="menu">
          {PROFILE_MENU_ENTRIES.map((entry) => (
            <button type="button" role="menuitem" key={entry} onClick={() => choose(entry)}>
              {entry}
            </button>
          ))}
          <hr />
          <button type="button" role="menuitem" onClick={() => choose(LOCK_APP)}>
            <Lock size={14} aria-hidden="true" /> {LOCK_APP}
          </button>
          <hr />
          <div class="menu-version">{T.versionLine}</div>
        </div>
      )}
    </div>
  );
}
