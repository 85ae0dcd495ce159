// Stand-ins for the shared dialogs, replaced when they land.
import { useState } from 'preact/hooks';

export function ConfirmDialog(p: { title: string; message: string; confirmLabel?: string; danger?: boolean; onConfirm(): void; onCancel(): void }) {
  return (
    <div class="backdrop" onClick={p.onCancel}>
      <div role="dialog" aria-modal="true" aria-label={p.title} class="dialog" onClick={(e) => e.stopPropagation()}>
        <h2>{p.title}</h2>
        <p style={{ whiteSpace: 'pre-wrap' }}>{p.message}</p>
        <div class="button-row end">
          <button type="button" class="btn" onClick={p.onCancel}>Cancel</button>
          <button type="button" class={`btn ${p.danger ? 'danger' : 'primary'}`} onClick={p.onConfirm}>{p.confirmLabel ?? 'OK'}</button>
        </div>
      </div>
    </div>
  );
}

export function PromptDialog(p: { title: string; label?: string; placeholder?: string; defaultValue?: string; confirmLabel?: string; onSubmit(text: string): void; onCancel(): void }) {
  const [text, setText] = useState(p.defaultValue ?? '');
  const submit = () => text.trim() && p.onSubmit(text.trim());
  return (
    <div class="backdrop" onClick={p.onCancel}>
      <div role="dialog" aria-modal="true" aria-label={p.title} class="dialog" onClick={(e) => e.stopPropagation()}>
        <h2>{p.title}</h2>
        <label class="field">
          <span>{p.label}</span>
          <input value={text} placeholder={p.placeholder} onInput={(e) => setText(e.currentTarget.value)} onKeyDown={(e) => e.key === 'Enter' && submit()} />
        </label>
        <div class="button-row end">
          <button type="button" class="btn" onClick={p.onCancel}>Cancel</button>
          <button type="button" class="btn primary" disabled={!text.trim()} onClick={submit}>{p.confirmLabel ?? 'OK'}</button>
        </div>
      </div>
    </div>
  );
}
