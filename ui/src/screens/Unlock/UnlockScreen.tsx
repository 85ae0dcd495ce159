import { useEffect, useRef, useState } from 'preact/hooks';
import { Loader2, Lock } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import type { ProfileInfo } from '../../api/types';
import { Logo } from '../../components/Logo';
import { PasswordField } from '../../components/PasswordField';
import { ProfileBadge } from '../../components/ProfileBadge';
import { StrengthMeter } from '../../components/StrengthMeter';
import { errorText } from '../../lib/errors';
import { keepCodeDigits } from '../../lib/totp';
import { roleLabel, unlock as t } from '../../texts';
import { RecoveryKit } from './RecoveryKit';

export const MIN_PASSWORD = 8;

type Mode = 'loading' | 'unlock' | 'create' | 'recover';

export interface UnlockScreenProps {
  profile: ProfileInfo;
  adoptedHint: boolean;
  /** Grows by one at every lock while this screen is up. */
  lockSignal: number;
  onUnlocked: () => void;
  onBack: () => void;
  /** Starts the screen over (after the vault was locked under the kit). */
  onRestart: () => void;
}

/** Create, unlock or recover the vault of one profile. */
export function UnlockScreen({
  profile,
  adoptedHint,
  lockSignal,
  onUnlocked,
  onBack,
  onRestart,
}: UnlockScreenProps) {
  const id = profile.id;
  const [mode, setMode] = useState<Mode>('loading');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [recoveryKey, setRecoveryKey] = useState('');
  const [reveal, setReveal] = useState(false);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [kitKey, setKitKey] = useState<string | null>(null);
  const [kitLocked, setKitLocked] = useState(false);
  const [authenticatorOn, setAuthenticatorOn] = useState(false);
  const [codePassed, setCodePassed] = useState(false);
  const [code, setCode] = useState('');
  const alive = useRef(true);
  const firstField = useRef<HTMLInputElement>(null);
  const keyField = useRef<HTMLTextAreaElement>(null);
  const seenLock = useRef(lockSignal);

  useEffect(() => {
    Promise.all([commandClient.vaultStatus(id), commandClient.totpStatus(id)]).then(
      ([status, totp]) => {
        if (!alive.current) return;
        setAuthenticatorOn(totp === true);
        setMode(status.exists ? 'unlock' : 'create');
      },
      () => alive.current && setMode('unlock'),
    );
    return () => {
      alive.current = false;
    };
  }, [id]);

  useEffect(() => {
    if (lockSignal !== seenLock.current) {
      seenLock.current = lockSignal;
      if (kitKey !== null) setKitLocked(true);
    }
  }, [lockSignal, kitKey]);

  const codeStep = mode === 'unlock' && authenticatorOn && !codePassed;

  useEffect(() => {
    if (kitKey !== null) return;
    if (mode === 'recover') keyField.current?.focus();
    else firstField.current?.focus();
  }, [mode, codeStep, kitKey]);

  const go = (next: Mode) => {
    setMode(next);
    setError('');
  };

  const run = async (action: () => Promise<void>, onError: (e: unknown) => void) => {
    setBusy(true);
    try {
      await action();
    } catch (e) {
      if (alive.current) onError(e);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const failed = (e: unknown) => {
    setError(errorText(e, t.somethingWrong));
    setPassword('');
    setConfirmation('');
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    setError('');
    if (codeStep) {
      await run(
        async () => {
          const ok = await commandClient.totpCheck(code, id);
          if (!alive.current) return;
          if (ok) setCodePassed(true);
          else setError(t.wrongCode);
        },
        () => setError(t.couldNotVerify),
      );
      return;
    }
    if (mode === 'create' || mode === 'recover') {
      if (password.length < MIN_PASSWORD) return setError(t.tooShort);
      if (password !== confirmation) return setError(t.mismatch);
    }
    if (mode === 'recover' && !recoveryKey.trim()) return setError(t.enterRecoveryKey);
    if (mode === 'create') {
      await run(async () => {
        const created = await commandClient.createVault(password, id);
        if (alive.current) setKitKey(created.recovery_key);
      }, failed);
    } else if (mode === 'unlock') {
      await run(async () => {
        await commandClient.unlockVault(password, id);
        if (alive.current) onUnlocked();
      }, failed);
    } else if (mode === 'recover') {
      // Sent as typed: the program skips blanks, line breaks and dashes.
      await run(async () => {
        await commandClient.resetWithRecovery(recoveryKey, password, id);
        if (alive.current) onUnlocked();
      }, failed);
    }
  };

  const startOver = async () => {
    if (!(await platform.confirm(t.startOverQuestion, { kind: 'warning' }))) return;
    if (!alive.current) return;
    setError('');
    await run(
      async () => {
        await commandClient.resetVault(id);
        if (!alive.current) return;
        setMode('create');
        setPassword('');
        setConfirmation('');
        setRecoveryKey('');
        // The erased vault's authenticator would guard the new one, and a
        // lost authenticator is one way to end up here.
        setAuthenticatorOn(false);
        try {
          await commandClient.totpDisable(id);
        } catch (err) {
          if (alive.current) setError(errorText(err, t.somethingWrong));
        }
      },
      () => setError(t.couldNotReset),
    );
  };

  const onCodeInput = (e: Event) => {
    setCode(keepCodeDigits(e.currentTarget as HTMLInputElement));
  };

  const passwordField = (label: string) => (
    <PasswordField
      label={label}
      value={password}
      onInput={setPassword}
      reveal={reveal}
      onToggleReveal={() => setReveal(!reveal)}
      inputRef={firstField}
    />
  );
  const confirmationField = (label: string) => (
    <PasswordField label={label} value={confirmation} onInput={setConfirmation} reveal={reveal} />
  );
  const errorLine = (
    <p class="error-line" role="alert">
      {error}
    </p>
  );

  let body;
  if (kitKey !== null) {
    body = (
      <RecoveryKit recoveryKey={kitKey} locked={kitLocked} onContinue={kitLocked ? onRestart : onUnlocked} />
    );
  } else if (mode === 'loading') {
    body = (
      <p class="loading-line">
        <Loader2 class="spin" size={16} aria-hidden="true" />
        {t.checking}
      </p>
    );
  } else if (codeStep) {
    body = (
      <form class="form" onSubmit={submit}>
        <p class="intro">{t.codeIntro}</p>
        <label class="field">
          <span class="field-label">{t.codeLabel}</span>
          <input
            ref={firstField}
            class="input input-code"
            inputMode="numeric"
            autoComplete="off"
            maxLength={6}
            placeholder={t.codePlaceholder}
            value={code}
            onInput={onCodeInput}
          />
        </label>
        <button type="submit" class="btn btn-primary btn-block" disabled={busy || code.length < 6}>
          {busy ? t.verifying : t.verify}
        </button>
        {errorLine}
        <div class="form-links">
          <button type="button" class="link link-muted" onClick={() => go('recover')}>
            {t.lostAuthenticator}
          </button>
        </div>
      </form>
    );
  } else if (mode === 'recover') {
    body = (
      <form class="form" onSubmit={submit}>
        <p class="intro">{t.recoverIntro}</p>
        <label class="field">
          <span class="field-label">{t.recoveryKey}</span>
          <textarea
            ref={keyField}
            class="input"
            rows={2}
            autoComplete="off"
            spellcheck={false}
            autoCapitalize="off"
            value={recoveryKey}
            onInput={(e) => setRecoveryKey(e.currentTarget.value)}
          />
        </label>
        {passwordField(t.newPassword)}
        <StrengthMeter password={password} />
        {confirmationField(t.confirmNewPassword)}
        <button type="submit" class="btn btn-primary btn-block" disabled={busy || !password}>
          {busy ? t.working : t.resetAndUnlock}
        </button>
        {errorLine}
        <div class="form-links">
          <button type="button" class="link" onClick={() => go('unlock')}>
            {t.backToUnlock}
          </button>
          <button type="button" class="link link-muted" onClick={() => void startOver()}>
            {t.startOver}
          </button>
        </div>
      </form>
    );
  } else {
    const creating = mode === 'create';
    body = (
      <form class="form" onSubmit={submit}>
        <p class="intro">{creating ? t.createIntro : t.unlockIntro}</p>
        {passwordField(t.masterPassword)}
        {creating && <StrengthMeter password={password} />}
        {creating && confirmationField(t.confirmPassword)}
        <button type="submit" class="btn btn-primary btn-block" disabled={busy || !password}>
          {busy ? t.working : creating ? t.createVault : t.unlockButton}
        </button>
        {errorLine}
        {!creating && (
          <div class="form-links">
            <button type="button" class="link" onClick={() => go('recover')}>
              {t.forgot}
            </button>
          </div>
        )}
      </form>
    );
  }

  return (
    <main class="auth">
      <section class={kitKey !== null ? 'auth-card wide' : 'auth-card'}>
        <header class="auth-head">
          <Logo large />
          <p class="slogan">{t.slogan}</p>
        </header>
        {adoptedHint && (
          <p class="status-line" role="status">
            {t.adoptedHint}
          </p>
        )}
        {kitKey === null && (
          <div class="profile-row">
            <ProfileBadge name={profile.name} small />
            <span class="who">
              {profile.name}
              {profile.role !== 'primary' && <span>{` · ${roleLabel(profile.role)}`}</span>}
            </span>
            <button type="button" class="link" onClick={onBack}>
              {t.switchProfile}
            </button>
          </div>
        )}
        {body}
        <p class="auth-foot">
          <Lock size={12} aria-hidden="true" />
          {t.foot}
        </p>
      </section>
    </main>
  );
}
