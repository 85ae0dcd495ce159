import { useEffect } from 'preact/hooks';
import { ShieldCheck } from 'lucide-preact';
import { Modal } from '../../components/Modal';
import { disclosure as t } from '../../texts';

/** The one-time notice of what zero-knowledge storage means. Only its
 *  button and the Enter key acknowledge it. */
export function DisclosureDialog({ onAck }: { onAck: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A key still held from the unlock form repeats into this notice; only
      // a fresh press counts, so it is never acknowledged unseen.
      if (e.key === 'Enter' && !e.repeat) {
        e.preventDefault();
        onAck();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onAck]);

  return (
    <Modal
      label={t.label}
      title={
        <>
          <ShieldCheck class="shield" size={20} aria-hidden="true" />
          {t.title}
        </>
      }
      width={460}
      class="disclosure"
      foot={
        <button type="button" class="btn btn-primary" data-autofocus onClick={onAck}>
          {t.ack}
        </button>
      }
    >
      <p>
        {t.introStart}
        <strong>{t.zeroKnowledge}</strong>
        {t.introMiddle}
        <strong>{t.onlyToYou}</strong>
        {t.introEnd}
      </p>
      <ul>
        <li>
          <strong>{t.recoverTitle}</strong>
          {t.recoverStart}
          <em>{t.recoverAnd}</em>
          {t.recoverEnd}
        </li>
        <li>
          <strong>{t.sharedTitle}</strong>
          {t.sharedStart}
          {t.unshare}
          {t.sharedEnd}
        </li>
        <li>
          <strong>{t.deviceTitle}</strong>
          {t.deviceText}
        </li>
      </ul>
      <p class="terms">{t.terms}</p>
    </Modal>
  );
}
