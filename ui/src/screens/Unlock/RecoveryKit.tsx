import { useEffect, useState } from 'preact/hooks';
import { Check, Copy, KeyRound } from 'lucide-preact';
import { copySecret } from '../../lib/clipboard';
import { kit } from '../../texts';

export interface RecoveryKitProps {
  recoveryKey: string;
  /** The vault was locked while the kit was up: "continue" then leads to
   *  the password form, not into a vault that is no longer open. */
  locked: boolean;
  onContinue: () => void;
}

/** The recovery key, shown once after a vault was made. */
export function RecoveryKit({ recoveryKey, locked, onContinue }: RecoveryKitProps) {
  const [copied, setCopied] = useState(false);
  const [clears, setClears] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    // The key opens the vault on its own: it leaves the clipboard like a
    // copied password does.
    await copySecret(recoveryKey);
    setCopied(true);
    setClears(true);
  };

  return (
    <div class="form">
      <div class="kit-icon" aria-hidden="true">
        <KeyRound size={28} />
      </div>
      <h2 class="kit-title">{kit.title}</h2>
      <p class="kit-text">
        {kit.before} <strong>{kit.only}</strong> {kit.after}
      </p>
      <div class="kit-key" aria-label={kit.keyLabel} role="textbox" aria-readonly="true">
        {recoveryKey}
      </div>
      <button type="button" class="btn btn-block" onClick={() => void copy()}>
        {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
        {copied ? kit.copied : kit.copy}
      </button>
      {clears && (
        <p class="intro" role="status">
          {kit.clears}
        </p>
      )}
      {locked && <p class="status-line">{kit.lockedNote}</p>}
      <button type="button" class="btn btn-primary btn-block" onClick={onContinue}>
        {kit.continue}
      </button>
    </div>
  );
}
