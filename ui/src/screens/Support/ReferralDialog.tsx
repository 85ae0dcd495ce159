import { useState } from 'preact/hooks';
import { Briefcase, CircleCheck, Copy, Mail } from 'lucide-preact';
import { platform } from '../../api/platform';
import { supportClient } from '../../api/supportClient';
import { Modal } from '../../components/Modal';
import { copyText } from '../../lib/clipboard';
import { looksLikeEmail, mailtoAddress, shareText } from '../../lib/support';
import { ReadOnlyBox, SubmitFoot, TextField, useSubmission } from './FormParts';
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
  const [reference, setReference] = useState<string | null>(null);
  const { busy, error, setError, run, alive } = useSubmission(RF.failed);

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
    await run(async () => {
      const answer = await supportClient.fileReferral({ businessName: business, name, email });
      if (!alive.current) return;
      setReference(answer.id);
      flash(RF.logged);
    });
  };

  return (
    <Modal
      label={RF.title}
      onDismiss={onClose}
      width={560}
      class="support"
      foot={
        reference !== null ? undefined : (
          <SubmitFoot
            form={FORM_ID}
            label={RF.submit}
            busyLabel={RF.submitting}
            busy={busy}
            disabled={busy}
            error={error}
            errorIcon
          />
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
          <ReadOnlyBox caption={RF.infoLabel} name={RF.infoAria} rows={7} value={share} wrap />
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
