// A captioned one-line field of the support forms. What is typed there is
// the user's own business: nothing autocompletes.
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
