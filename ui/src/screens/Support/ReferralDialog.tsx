import { useState } from 'preact/hooks';
import { Briefcase, CircleAlert, CircleCheck, Copy, Mail } from 'lucide-preact';
import { platform } from '../../api/platform';
import { supportClient } from '../../api/supportClient';
import { Modal } from '../../components/Modal';
import { useAlive } from '../../components/useAlive';
import { refusalText } from '../../lib/errors';
import { copyText } from '../../lib/clipboard';
import { looksLikeEmail, mailtoAddress, shareText } from '../../lib/support';
import { TextField } from './TextField';
import { RF } from './texts';
import './support.css';

const FORM_ID = 'referral-form';

export interface ReferralDialogProps {
  onClose(): void;
  flash(text: string): void;
}

export function ReferralDialog({ onClose, flash }: ReferralDialogProps) {
  const [business, setBusiness] = useState('');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [reference, setReference] = useState<string | null>(null);
  const alive = useAlive();

  const share = shareText(business);

  const copy = async () => {
    setError('');
    if (await copyText(share)) flash(RF.copied);
    else if (alive.current) setError(RF.copyFailed);
  };

  const openMail = () => {
    setError('');
    platform.openUrl(mailtoAddress(business)).catch(() => alive.current && setError(RF.mailFailed));
  };

  const submit = async () => {
    setError('');
    if (email.trim() !== '' && !looksLikeEmail(email)) {
      setError(RF.badEmail);
      return;
    }
    setBusy(true);
    try {
      const answer = await supportClient.fileReferral({ businessName: business, name, email });
      if (!alive.current) return;
      setReference(answer.id);
      flash(RF.logged);
    } catch (e) {
      if (!alive.current) return;
      setError(refusalText(e, RF.failed));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <Modal
      label={RF.title}
      onDismiss={onClose}
      width={560}
      class="support"
      foot={
        reference !== null ? undefined : (
          <div class="support-foot">
            <button type="submit" form={FORM_ID} class="btn btn-primary" disabled={busy}>
              {busy ? RF.submitting : RF.submit}
            </button>
            <p class="error-line support-error" role="alert">
              {error && <CircleAlert size={15} aria-hidden="true" />}
              {error}
            </p>
          </div>
        )
      }
    >
      {reference !== null ? (
        <div class="referral-done" aria-live="polite">
          <p class="referral-logged">
            <CircleCheck size={18} aria-hidden="true" />
            <span>
              {RF.loggedLine}
              <strong class="mono">{reference}</strong>.
            </span>
          </p>
          <p class="muted">
            {RF.thanks}
            {business.trim() && RF.about(business.trim())}
            {RF.followUp}
          </p>
          <div class="support-actions">
            <button type="button" class="btn btn-primary" onClick={onClose}>
              {RF.done}
            </button>
          </div>
        </div>
      ) : (
        <form
          id={FORM_ID}
          class="support-form"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <p class="support-intro">
            <Briefcase size={16} aria-hidden="true" />
            <span>{RF.intro}</span>
          </p>
          <div class="field">
            <span class="field-label">{RF.infoLabel}</span>
            <textarea
              class="input support-logs support-share-text"
              rows={7}
              readOnly
              aria-label={RF.infoAria}
              value={share}
            />
          </div>
          <div class="support-share">
            <button type="button" class="btn" onClick={() => void copy()}>
              <Copy size={15} aria-hidden="true" />
              {RF.copy}
            </button>
            <button type="button" class="btn" onClick={openMail}>
              <Mail size={15} aria-hidden="true" />
              {RF.openEmail}
            </button>
          </div>
          <h3 class="support-head">{RF.records}</h3>
          <TextField
            label={RF.business}
            placeholder={RF.businessPlaceholder}
            value={business}
            onValue={setBusiness}
          />
          <div class="support-pair">
            <TextField label={RF.yourName} value={name} onValue={setName} />
            <TextField
              label={RF.yourEmail}
              type="email"
              placeholder={RF.emailPlaceholder}
              value={email}
              onValue={setEmail}
            />
          </div>
        </form>
      )}
    </Modal>
  );
}
