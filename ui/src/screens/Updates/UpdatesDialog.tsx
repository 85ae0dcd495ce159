import { useEffect, useRef, useState } from 'preact/hooks';
import { CircleAlert, CircleCheck, Download, RefreshCw } from 'lucide-preact';
import { Modal } from '../../components/Modal';
import { checkForUpdate, failureMessage, type UpdateOffer } from '../../lib/updates';
import { U } from './texts';
import './updates.css';

type Phase = 'checking' | 'available' | 'uptodate' | 'downloading' | 'error';

export function UpdatesDialog({ onClose }: { onClose(): void }) {
  const [phase, setPhase] = useState<Phase>('checking');
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState('');
  // Answers that arrive after the screen closed are dropped.
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    checkForUpdate().then(
      (found) => {
        if (!alive.current) return;
        setOffer(found);
        setPhase(found ? 'available' : 'uptodate');
      },
      (e) => {
        if (!alive.current) return;
        setError(failureMessage(e, U.checkFailed));
        setPhase('error');
      },
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const install = () => {
    if (!offer) return;
    setPercent(0);
    setPhase('downloading');
    // On success the program restarts, and this screen ends with it.
    offer
      .install((p) => alive.current && setPercent(p))
      .catch((e) => {
        if (!alive.current) return;
        setError(failureMessage(e, U.installFailed));
        setPhase('error');
      });
  };

  const foot =
    phase === 'uptodate' ? (
      <button type="button" class="btn btn-primary" onClick={onClose}>
        {U.done}
      </button>
    ) : phase === 'available' ? (
      <button type="button" class="btn btn-primary" onClick={install}>
        <Download size={16} aria-hidden="true" />
        {U.install}
      </button>
    ) : phase === 'error' ? (
      <button type="button" class="btn" onClick={onClose}>
        {U.close}
      </button>
    ) : undefined;

  return (
    <Modal
      label={U.title}
      onDismiss={onClose}
      closeDisabled={phase === 'downloading'}
      foot={foot}
      class="updates"
    >
      {phase === 'checking' && (
        <p class="update-line">
          <RefreshCw size={18} class="spin" aria-hidden="true" />
          {U.checking}
        </p>
      )}
      {phase === 'uptodate' && (
        <>
          <p class="update-line update-ok">
            <CircleCheck size={18} aria-hidden="true" />
            {U.upToDate}
          </p>
          <p class="update-sub">{U.currentVersion}</p>
        </>
      )}
      {phase === 'available' && offer && (
        <>
          <p class="update-line">
            <Download size={18} class="update-accent" aria-hidden="true" />
            {U.available(offer.version)}
          </p>
          <p class="update-sub">{U.youHave}</p>
          {offer.notes && <pre class="update-notes">{offer.notes}</pre>}
        </>
      )}
      {phase === 'downloading' && (
        <>
          <p class="update-line">
            <Download size={18} class="update-accent" aria-hidden="true" />
            {U.downloading(percent)}
          </p>
          <div
            class="update-track"
            role="progressbar"
            aria-valuenow={percent}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div class="update-bar" style={{ width: `${percent}%` }} />
          </div>
          <p class="update-sub">{U.keepOpen}</p>
        </>
      )}
      {phase === 'error' && (
        <>
          <p class="update-line update-error" role="alert">
            <CircleAlert size={18} aria-hidden="true" />
            {error}
          </p>
          <p class="update-sub">
            {U.hintStart}
            {U.site}
            {U.hintEnd}
          </p>
        </>
      )}
    </Modal>
  );
}
