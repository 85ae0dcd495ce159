import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { commandClient } from './api/commandClient';
import { platform } from './api/platform';
import { listOnItsWay, type ListOnItsWay } from './api/listInParts';
import { supportClient } from './api/supportClient';
import type { ItemSummary, ProfileInfo } from './api/types';
import { cycleFocus } from './components/focusCycle';
import { modalOpen } from './components/Modal';
import { ToastHost } from './components/Toasts';
import {
  applyAccent,
  applyProfileTheme,
  clearAccent,
  currentTheme,
  loadPrefs,
  savePrefs,
  setThemeProfile,
  type Prefs,
} from './lib/appearance';
import { ProfilePicker } from './screens/ProfilePicker/ProfilePicker';
import { UnlockScreen } from './screens/Unlock/UnlockScreen';
import type { VaultScreen as VaultScreenComponent } from './screens/Vault/VaultScreen';

/** Input that counts as activity for the auto-lock. */
export const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'] as const;

/** The vault file a phone's vault is adopted into is the primary profile's. */
const ADOPTED_PROFILE = 'default';

// The vault screen and everything that opens from it are a chunk of their
// own: before its first frame the page parses only the picker and the
// unlock screen, and it asks for the rest once that frame is up, long
// before an unlock can answer. A failed load is tried again at the unlock.
let vaultChunk: Promise<typeof VaultScreenComponent> | null = null;
function loadVaultScreen(): Promise<typeof VaultScreenComponent> {
  vaultChunk ??= import('./screens/Vault/VaultScreen').then(
    (m) => m.VaultScreen,
    (e: unknown) => {
      vaultChunk = null;
      throw e;
    },
  );
  return vaultChunk;
}

// The lock never waits for the program: the page is locked at once, and a
// refused lock_vault changes nothing here.
const sendLock = () => commandClient.lockVault().catch(() => {});

/** The root: the profile picker, a profile's unlock screen or its unlocked
 *  vault, the program's events and the auto-lock. */
export function App() {
  const [profile, setProfile] = useState<ProfileInfo | null>(null);
  const [unlocked, setUnlocked] = useState(false);
  const [adoptedHint, setAdoptedHint] = useState(false);
  const [prefs, setPrefs] = useState<Prefs>(loadPrefs);
  const [VaultScreen, setVaultScreen] = useState<typeof VaultScreenComponent | null>(null);
  // A lock while the unlock screen is up is told to it (the recovery kit
  // must notice one); a new key starts that screen over.
  const [screenKey, setScreenKey] = useState(0);
  const [lockSignal, setLockSignal] = useState(0);
  const profileRef = useRef(profile);
  profileRef.current = profile;
  // The list of the vault just unlocked, asked for the moment the unlock
  // answers: the program lists while the page draws the vault screen,
  // instead of after it. Taken once, by the vault screen that opens next.
  const firstItems = useRef<ListOnItsWay<ItemSummary> | null>(null);
  const takeFirstItems = useCallback(() => {
    const first = firstItems.current;
    firstItems.current = null;
    return first;
  }, []);

  const lock = useCallback(() => {
    void sendLock();
    firstItems.current = null;
    setUnlocked(false);
    setLockSignal((n) => n + 1);
  }, []);

  const switchProfile = useCallback(() => {
    void sendLock();
    firstItems.current = null;
    setUnlocked(false);
    setProfile(null);
    setThemeProfile('default');
  }, []);

  useEffect(() => {
    // A reload of the page leaves the program's vault open with no screen
    // to show it or lock it: start every page locked.
    void sendLock();
    // Its answer is not used; a failure changes nothing.
    void supportClient.fetchConfig();
    const unlistenTray = platform.listen('tray-lock', lock);
    const unlistenAdopted = platform.listen('vault-adopted', () => {
      // The program has already emptied the session: nothing to send.
      setUnlocked(false);
      setLockSignal((n) => n + 1);
      setAdoptedHint(true);
    });
    // Tab past the last control comes round to the first rather than
    // resting on the page itself, where nothing shows the focus.
    const onTab = (e: KeyboardEvent) => {
      if (e.key === 'Tab' && !modalOpen()) cycleFocus(e, document.body);
    };
    document.addEventListener('keydown', onTab);
    return () => {
      unlistenTray();
      unlistenAdopted();
      document.removeEventListener('keydown', onTab);
    };
  }, [lock]);

  useEffect(() => {
    if (unlocked) applyAccent(currentTheme());
    else clearAccent();
  }, [unlocked]);

  useEffect(() => {
    if (VaultScreen) return;
    let alive = true;
    loadVaultScreen().then(
      (component) => alive && setVaultScreen(() => component),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [unlocked, VaultScreen]);

  useEffect(() => {
    if (!unlocked || !(prefs.autoLockMin > 0)) return;
    const delay = prefs.autoLockMin * 60_000;
    let timer = setTimeout(lock, delay);
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(lock, delay);
    };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, restart, { passive: true });
    return () => {
      clearTimeout(timer);
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, restart);
    };
  }, [unlocked, prefs.autoLockMin, lock]);

  const select = (chosen: ProfileInfo) => {
    setThemeProfile(chosen.id);
    applyProfileTheme();
    setProfile(chosen);
  };

  const unlockedNow = () => {
    if (profileRef.current?.id === ADOPTED_PROFILE) setAdoptedHint(false);
    const first = listOnItsWay<ItemSummary>((onHead) => commandClient.listItems(onHead));
    // A refusal is the vault screen's to show, or nobody's once it is gone.
    first.whole.catch(() => {});
    firstItems.current = first;
    setUnlocked(true);
  };

  const changePrefs = (next: Prefs) => {
    savePrefs(next);
    setPrefs(next);
  };

  let screen;
  if (!profile) {
    screen = <ProfilePicker onSelect={select} />;
  } else if (!unlocked) {
    screen = (
      <UnlockScreen
        key={`${profile.id}:${screenKey}`}
        profile={profile}
        adoptedHint={adoptedHint && profile.id === ADOPTED_PROFILE}
        lockSignal={lockSignal}
        onUnlocked={unlockedNow}
        onBack={switchProfile}
        onRestart={() => setScreenKey((k) => k + 1)}
      />
    );
  } else if (VaultScreen) {
    screen = (
      <VaultScreen
        profile={profile}
        onLock={lock}
        onSwitch={switchProfile}
        takeFirstItems={takeFirstItems}
        prefs={prefs}
        onPrefsChange={changePrefs}
      />
    );
  }
  return <ToastHost clearKey={unlocked}>{screen}</ToastHost>;
}
