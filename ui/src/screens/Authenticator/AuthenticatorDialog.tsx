import { useCallback, useEffect, useState } from 'preact/hooks';
import { ShieldCheck } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { CheckFailed } from '../../components/CheckFailed';
import { ErrorLine } from '../../components/ErrorLine';
import { Modal } from '../../components/Modal';
import { useAnswer } from '../../components/useAnswer';
import { themeProfile } from '../../lib/appearance';
import { errorText } from '../../lib/errors';
import { qrDataUrl } from '../../lib/qr';
import { keepCodeDigits, newTotpSecret, otpauthUri } from '../../lib/totp';
import { AU } from './texts';
import './authenticator.css';

export interface AuthenticatorDialogProps {
  onClose(): void;
  flash(text: string): void;
}

/** Turns the unlock authenticator of the unlocked profile on (after a code
 *  from the user's app proves the secret arrived) or off. */
export function AuthenticatorDialog({ onClose, flash }: AuthenticatorDialogProps) {
  // The unlocked profile: the unlock screen asks the same profile's secret.
  const [profile] = useState(themeProfile);
  // A fresh secret at every opening; one never enabled goes with the screen.
  const [secret] = useState(newTotpSecret);
  const ask = useCallback(() => commandClient.totpStatus(profile), [profile]);
  // A status that cannot be read says so rather than "Loading…" for good.
  const { answer, reload, alive } = useAnswer(ask, AU.statusFailed);
  const [qr, setQr] = useState('');
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const off = answer !== null && 'value' in answer && !answer.value;
  useEffect(() => {
    if (!off) return;
    // Without the image the key below is still there to type in.
    qrDataUrl(otpauthUri(secret), 200).then(
      (image) => alive.current && setQr(image),
      () => {},
    );
  }, [off, secret, alive]);

  const run = async (step: () => Promise<unknown>, done: string, failed: string) => {
    setError('');
    setBusy(true);
    try {
      await step();
      flash(done);
      onClose();
    } catch (e) {
      if (alive.current) setError(errorText(e, failed));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const enable = (e: Event) => {
    e.preventDefault();
    if (busy || code.length < 6) return;
    void run(() => commandClient.totpEnable(secret, code, profile), AU.enabled, AU.enableFailed);
  };

  // A refused turn-off is said: the user must not leave believing the code
  // step is gone.
  const disable = () => void run(() => commandClient.totpDisable(profile), AU.turnedOff, AU.disableFailed);

  const onCodeInput = (e: Event) => {
    setCode(keepCodeDigits(e.currentTarget as HTMLInputElement));
  };

  let body;
  if (answer === null) {
    body = <p class="loading-line">{AU.loading}</p>;
  } else if ('error' in answer) {
    body = <CheckFailed text={answer.error} retry={AU.tryAgain} onRetry={() => reload()} />;
  } else if (answer.value) {
    body = (
      <div class="auth-on">
        <p class="auth-on-line">
          <ShieldCheck size={18} aria-hidden="true" />
          {AU.on}
        </p>
        <button type="button" class="btn btn-danger btn-block" disabled={busy} onClick={disable}>
          {AU.turnOff}
        </button>
        <ErrorLine text={error} />
      </div>
    );
  } else {
    body = (
      <form class="auth-setup" onSubmit={enable}>
        <p class="auth-intro">{AU.intro}</p>
        {qr && <img class="auth-qr" src={qr} alt={AU.qrAlt} width={188} height={188} />}
        <h3 class="auth-heading">{AU.manual}</h3>
        <code class="auth-secret">{secret}</code>
        <label class="field">
          <span class="field-label">{AU.codeLabel}</span>
          <input
            class="input input-code"
            inputMode="numeric"
            autoComplete="off"
            spellcheck={false}
            placeholder={AU.codePlaceholder}
            value={code}
            onInput={onCodeInput}
          />
        </label>
        <button type="submit" class="btn btn-primary btn-block" disabled={busy || code.length < 6}>
          {busy ? AU.verifying : AU.enable}
        </button>
        <ErrorLine text={error} />
      </form>
    );
  }

  return (
    <Modal label={AU.label} title={AU.title} onDismiss={onClose} width={440} class="authenticator">
      {body}
    </Modal>
  );
}
