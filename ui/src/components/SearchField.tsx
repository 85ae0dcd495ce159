import { Search } from 'lucide-preact';

export interface SearchFieldProps {
  /** The accessible name of the field. */
  label: string;
  placeholder: string;
  value: string;
  /** Called on every keystroke: the lists filter while the user types. */
  onSearch(text: string): void;
  /** Extra class for the frame (its width in the surrounding bar). */
  class?: string;
  /** The field takes the focus when its modal opens. */
  autofocus?: boolean;
}

/** The search box of the vault header and of the import review. */
export function SearchField({ label, placeholder, value, onSearch, autofocus, ...rest }: SearchFieldProps) {
  return (
    <label class={rest.class ? `search ${rest.class}` : 'search'}>
      <Search size={16} aria-hidden="true" />
      <input
        type="search"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        spellcheck={false}
        data-autofocus={autofocus ? '' : undefined}
        onInput={(e) => onSearch(e.currentTarget.value)}
      />
    </label>
  );
}
