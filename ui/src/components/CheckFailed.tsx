import { CircleAlert } from 'lucide-preact';

/** A check that could not run: its reason and a way to run it again. */
export function CheckFailed({ text, retry, onRetry }: { text: string; retry: string; onRetry(): void }) {
  return (
    <div class="check-failed" role="alert">
      <CircleAlert size={18} aria-hidden="true" />
      <span>{text}</span>
      <button type="button" class="btn small" onClick={onRetry}>
        {retry}
      </button>
    </div>
  );
}
