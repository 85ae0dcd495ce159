import { useEffect, useState } from 'preact/hooks';
import { ShieldCheck } from 'lucide-preact';
import { commandClient } from './api/commandClient';
import { platform } from './api/platform';

// The root of the page. The screens (profile picker, unlock, vault) mount
// here; until they do, the root keeps the lock state and answers the
// program's events.
export function App() {
  const [unlocked, setUnlocked] = useState(false);
  const [adoptedHint, setAdoptedHint] = useState(false);

  useEffect(() => {
    // Locking never waits for the program: the page is locked at once and a
    // refused lock_vault changes nothing here.
    const lock = () => {
      commandClient.lockVault().catch(() => {});
      setUnlocked(false);
    };
    const unlistenTray = platform.listen('tray-lock', lock);
    const unlistenAdopted = platform.listen('vault-adopted', () => {
      setUnlocked(false);
      setAdoptedHint(true);
    });
    return () => {
      unlistenTray();
      unlistenAdopted();
    };
  }, []);

  return (
    <main class="shell" data-unlocked={unlocked ? 'true' : 'false'} data-adopted={adoptedHint ? 'true' : 'false'}>
      <ShieldCheck size={48} aria-hidden="true" />
      <h1>Quorvane Vault</h1>
    </main>
  );
}
