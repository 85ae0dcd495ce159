// What the two support forms share: their fields, their send button with
// its error line, and one submission at a time.
import { useState } from 'preact/hooks';
import { CircleAlert } from 'lucide-preact';
import { useAlive } from '../../components/useAlive';
import { refusalText } from '../../lib/errors';

/** A captioned one-line field. What is typed here is the user's own
 *  business: nothing autocompletes. */
export function TextField(p: {
  label: string;
  value: string;
  onValue(value: string): void;
  type?: 'text' | 'email';
  placeholder?: string;
}) {
  return (
    <label class="field">
      <span class="field-label">{p.label}</span>
      <input
        class="input"
        type={p.type ?? 'text'}
        autocomplete="off"
        placeholder={p.placeholder}
        value={p.value}
        onInput={(e) => p.onValue(e.currentTarget.value)}
      />
    </label>
  );
}

/** A captioned read-only box of monospaced text, named `name` for
 *  assistive technology. */
export function ReadOnlyBox(p: {
  caption: string;
  name: string;
  rows: number;
  value: string;
  wrap?: boolean;
}) {
  return (
    <div class="field">
      <span class="field-label">{p.caption}</span>
      <textarea
        class={p.wrap ? 'input support-box support-box-wrap' : 'input support-box'}
        rows={p.rows}
        readOnly
        aria-label={p.name}
        value={p.value}
      />
    </div>
  );
}

/** The send button of the form `form`, then its error line. Drawn in the
 *  modal's foot: the forms are long for a small window, and the button
 *  stays in sight. */
export function SubmitFoot(p: {
  form: string;
  label: string;
  busyLabel: string;
  busy: boolean;
  disabled: boolean;
  error: string;
  errorIcon?: boolean;
}) {
  return (
    <div class="support-foot">
      <button type="submit" form={p.form} class="btn btn-primary" disabled={p.disabled}>
        {p.busy ? p.busyLabel : p.label}
      </button>
      <p class="error-line support-error" role="alert">
        {p.error && p.errorIcon && <CircleAlert size={15} aria-hidden="true" />}
        {p.error}
      </p>
    </div>
  );
}

/** Busy while `run`'s work goes on; a refusal becomes the error line (its
 *  text, an error's message, else `fallback`). Nothing is set once the
 *  screen is gone. */
export function useSubmission(fallback: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const alive = useAlive();
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      if (alive.current) setError(refusalText(e, fallback));
    } finally {
      if (alive.current) setBusy(false);
    }
  };
  return { busy, error, setError, run, alive };
}
