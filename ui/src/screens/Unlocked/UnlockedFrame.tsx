import { useEffect, useRef, useState } from 'preact/hooks';
import { ArrowLeftRight, Lock } from 'lucide-preact';
import type { ProfileInfo } from '../../api/types';
import { Logo } from '../../components/Logo';
import { ProfileBadge } from '../../components/ProfileBadge';
import type { Prefs } from '../../lib/appearance';
import { acknowledgeDisclosure, disclosureDue } from '../../lib/disclosure';
import { DisclosureDialog } from '../Disclosure/DisclosureDialog';
import { common, frame } from '../../texts';

export interface UnlockedScreenProps {
  profile: ProfileInfo;
  onLock: () => void;
  onSwitch: () => void;
  prefs: Prefs;
  onPrefsChange: (prefs: Prefs) => void;
}

/** What an unlocked profile sees until the vault screen takes its place:
 *  the top bar with the profile menu, and the first-run notice. */
export function UnlockedFrame({ profile, onLock, onSwitch }: UnlockedScreenProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [notice, setNotice] = useState(disclosureDue);
  const anchor = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!anchor.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setMenuOpen(false);
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  const choose = (action: () => void) => () => {
    setMenuOpen(false);
    action();
  };

  return (
    <div class="frame">
      <header class="topbar">
        <Logo />
        <span class="unlocked-mark">
          <Lock size={12} aria-hidden="true" />
          {frame.unlocked}
        </span>
        <span class="spacer" />
        <div class="menu-anchor" ref={anchor}>
          <button
            type="button"
            class="menu-button"
            aria-label={frame.profileMenu}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen(!menuOpen)}
          >
            <ProfileBadge name={profile.name} small />
            <span>{profile.name}</span>
          </button>
          {menuOpen && (
            <div class="menu" role="menu">
              <button type="button" role="menuitem" onClick={choose(onSwitch)}>
                <ArrowLeftRight size={16} aria-hidden="true" />
                {frame.switchAccount}
              </button>
              <hr />
              <button type="button" role="menuitem" onClick={choose(onLock)}>
                <Lock size={16} aria-hidden="true" />
                {frame.lockApp}
              </button>
            </div>
          )}
        </div>
      </header>
      <main class="frame-body">
        <div class="hero">
          <h1>
            {frame.heroBefore}
            <em>{common.logoWord}</em>
            {frame.heroAfter}
          </h1>
          <p>{profile.name}</p>
        </div>
      </main>
      <footer class="frame-foot">{frame.version}</footer>
      {notice && (
        <DisclosureDialog
          onAck={() => {
            acknowledgeDisclosure();
            setNotice(false);
          }}
        />
      )}
    </div>
  );
}
