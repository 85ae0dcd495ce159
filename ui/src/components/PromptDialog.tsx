import { useEffect, useRef, useState } from 'preact/hooks';
import { Modal } from './Modal';
import { common } from '../texts';

export interface PromptDialogProps {
  title: string;
  /** Caption above the field. */
  label?: string;
  placeholder?: string;
  defaultValue?: string;
  confirmLabel?: string;
  /** Called with the trimmed text, never with a blank one. */
  onSubmit: (text: string) => void;
  onCancel: () => void;
}

/** Asks for one line of text. Opens with the field focused and its text
 *  selected; Cancel, the close button, Escape and the backdrop cancel. */
export function PromptDialog(props: PromptDialogProps) {
  const {
    title,
    label,
    placeholder,
    defaultValue = '',
    confirmLabel = common.ok,
    onSubmit,
    onCancel,
  } = props;
  const [text, setText] = useState(defaultValue);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const trimmed = text.trim();
  const submit = (e: Event) => {
    e.preventDefault();
    if (trimmed) onSubmit(trimmed);
  };
  return (
    <Modal label={title} onDismiss={onCancel}>
      <form class="form" onSubmit={submit}>
        <label class="field">
          {label && <span class="field-label">{label}</span>}
          <input
            ref={field}
            class="input"
            aria-label={label ? undefined : title}
            placeholder={placeholder}
            value={text}
            onInput={(e) => setText(e.currentTarget.value)}
          />
        </label>
        <div class="row-end">
          <button type="button" class="btn" onClick={onCancel}>
            {common.cancel}
          </button>
          <button type="submit" class="btn btn-primary" disabled={!trimmed}>
            {confirmLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}
