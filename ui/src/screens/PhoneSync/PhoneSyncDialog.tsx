import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { Copy, KeyRound, Smartphone, Trash2, X } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import type { DeviceInfo } from '../../api/types';
import { ErrorLine } from '../../components/ErrorLine';
import { Modal } from '../../components/Modal';
import { copySecret } from '../../lib/clipboard';
import { deviceSyncText } from '../../lib/devices';
import { errorText } from '../../lib/errors';
import { qrDataUrl } from '../../lib/qr';
import { P, codeCopied, kitCopied, removeQuestion, wipeQuestion } from './texts';
import './phoneSync.css';

/** How often the device list is asked for while the screen is open. */
export const DEVICE_POLL_MS = 2_500;

export interface PhoneSyncDialogProps {
  onClose(): void;
  flash?: (text: string) => void;
}

// Pairing and regeneration show the page's own failures (a QR that could not
// be drawn) but never a command's text: those are the screen's sentence.
const ownFailure = (e: unknown, fallback: string) => (e instanceof Error ? e.message : fallback);

export function PhoneSyncDialog({ onClose, flash }: PhoneSyncDialogProps) {
  const [devices, setDevices] = useState<DeviceInfo[]>([]);
  const [name, setName] = useState(P.defaultName);
  const [qr, setQr] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [kit, setKit] = useState('');
  const alive = useRef(true);

  // Every answer replaces the whole list, so the last to arrive wins; a
  // refused one leaves the last list standing.
  const refresh = useCallback(
    () =>
      commandClient.listDevices().then(
        (list) => alive.current && setDevices(list),
        () => {},
      ),
    [],
  );

  useEffect(() => {
    alive.current = true;
    void refresh();
    const timer = setInterval(() => void refresh(), DEVICE_POLL_MS);
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, [refresh]);

  const pair = async () => {
    setBusy(true);
    setError('');
    try {
      const info = await commandClient.pairStart(name);
      const image = await qrDataUrl(info.code, 220);
      if (!alive.current) return;
      setCode(info.code);
      setQr(image);
      void refresh();
    } catch (e) {
      if (alive.current) setError(ownFailure(e, P.pairFailed));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  // A removal or wipe that the program refuses is said on the error line: a
  // phone the user believes wiped must not stay silently able to sync.
  const act = async (question: string, run: () => Promise<unknown>, done: string, failed: string) => {
    if (!(await platform.confirm(question, { kind: 'warning' }))) return;
    try {
      await run();
    } catch (e) {
      if (alive.current) setError(errorText(e, failed));
      return;
    }
    await refresh();
    flash?.(done);
  };

  const remove = (d: DeviceInfo) =>
    act(removeQuestion(d.name), () => commandClient.removeDevice(d.id), P.removed, P.removeFailed);
  const wipe = (d: DeviceInfo) =>
    act(wipeQuestion(d.name), () => commandClient.wipeDevice(d.id), P.wipeScheduled, P.wipeFailed);

  const regenerate = async () => {
    if (!(await platform.confirm(P.regenerateQuestion, { kind: 'warning' }))) return;
    setBusy(true);
    setError('');
    try {
      const key = await commandClient.regenerateRecoveryKey();
      if (alive.current) setKit(key);
    } catch (e) {
      if (alive.current) setError(ownFailure(e, P.regenerateFailed));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const copy = async (text: string, toast: (cleared: boolean) => string) => {
    const cleared = await copySecret(text);
    flash?.(toast(cleared));
  };

  return (
    <Modal label={P.label} title={P.title} onDismiss={onClose} width={460} class="phone-sync">
      <ErrorLine text={error} />

      <section class="sync-section">
        <h3 class="sync-heading">
          <Smartphone size={16} aria-hidden="true" />
          {P.pairHeading}
        </h3>
        <p class="sync-text">
          {P.pairStart}
          <strong>{P.pairBold}</strong>
          {P.pairEnd}
        </p>
        {qr ? (
          <div class="sync-pairing">
            <img class="sync-qr" src={qr} alt={P.qrAlt} width={220} height={220} />
            <div class="sync-code">
              <code>{code}</code>
              <button
                type="button"
                class="icon-btn small"
                aria-label={P.copyCode}
                title={P.copyCodeTip}
                onClick={() => void copy(code, codeCopied)}
              >
                <Copy size={14} aria-hidden="true" />
              </button>
            </div>
            <button
              type="button"
              class="btn"
              onClick={() => {
                setQr('');
                setCode('');
              }}
            >
              {P.newCode}
            </button>
          </div>
        ) : (
          <div class="sync-pair-row">
            <input
              class="input"
              aria-label={P.nameLabel}
              placeholder={P.namePlaceholder}
              value={name}
              spellcheck={false}
              onInput={(e) => setName(e.currentTarget.value)}
            />
            <button type="button" class="btn btn-primary" disabled={busy} onClick={() => void pair()}>
              {busy ? P.busy : P.showQr}
            </button>
          </div>
        )}
      </section>

      {devices.length > 0 && (
        <section class="sync-section">
          <h3 class="sync-heading">{P.pairedHeading}</h3>
          <ul class="sync-devices">
            {devices.map((d) => (
              <li class="sync-device" key={d.id}>
                <Smartphone size={18} class="sync-device-icon" aria-hidden="true" />
                <span class="sync-device-text">
                  <strong class="ellipsis">{d.name}</strong>
                  <span class={`sync-state${d.status === 'wiped' ? ' is-wiped' : ''}`}>
                    {deviceSyncText(d)}
                  </span>
                </span>
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={P.remove(d.name)}
                  title={P.removeTip}
                  onClick={() => void remove(d)}
                >
                  <X size={16} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  class="icon-btn danger"
                  aria-label={P.wipe(d.name)}
                  title={P.wipeTip}
                  onClick={() => void wipe(d)}
                >
                  <Trash2 size={16} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      <section class="sync-section">
        <h3 class="sync-heading">
          <KeyRound size={16} aria-hidden="true" />
          {P.kitHeading}
        </h3>
        {kit ? (
          <>
            <p class="sync-text sync-done">{P.kitDone}</p>
            <div class="sync-kit">
              <code>{kit}</code>
              <button
                type="button"
                class="icon-btn small"
                aria-label={P.copyKit}
                title={P.copyKitTip}
                onClick={() => void copy(kit, kitCopied)}
              >
                <Copy size={14} aria-hidden="true" />
              </button>
            </div>
          </>
        ) : (
          <>
            <p class="sync-text">{P.kitIntro}</p>
            <button type="button" class="btn" disabled={busy} onClick={() => void regenerate()}>
              {P.regenerate}
            </button>
          </>
        )}
      </section>
    </Modal>
  );
}
