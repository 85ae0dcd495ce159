import type { Ref } from 'preact';
import { Eye, EyeOff } from 'lucide-preact';
import { common } from '../texts';

export interface PasswordFieldProps {
  label: string;
  value: string;
  onInput: (value: string) => void;
  reveal: boolean;
  /** With it, the field carries the Show / Hide button. */
  onToggleReveal?: () => void;
  inputRef?: Ref<HTMLInputElement>;
}

/** A password input with autocomplete and spell checking off. */
export function PasswordField({
  label,
  value,
  onInput,
  reveal,
  onToggleReveal,
  inputRef,
}: PasswordFieldProps) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <span class="input-wrap">
        <input
          ref={inputRef}
          class="input"
          type={reveal ? 'text' : 'password'}
          value={value}
          autoComplete="off"
          spellcheck={false}
          autoCapitalize="off"
          onInput={(e) => onInput(e.currentTarget.value)}
        />
        {onToggleReveal && (
          <button
            type="button"
            class="icon-btn"
            aria-label={reveal ? common.hidePassword : common.showPassword}
            onClick={onToggleReveal}
          >
            {reveal ? <EyeOff size={18} aria-hidden="true" /> : <Eye size={18} aria-hidden="true" />}
          </button>
        )}
      </span>
    </label>
  );
}
