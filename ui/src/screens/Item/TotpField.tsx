import { useEffect, useState } from 'preact/hooks';
import { Copy } from 'lucide-preact';
import { totpCode, type TotpResult } from '../../lib/totp';

const RING = 2 * Math.PI * 9;

// The live code of an item's authenticator secret, worked out in the page
// every second; nothing is drawn while the secret gives no code.
export function TotpField({ secret, onCopy }: { secret: string; onCopy(code: string): void }) {
  const [result, setResult] = useState<TotpResult | null>(null);

  useEffect(() => {
    let live = true;
    setResult(null);
    const tick = () =>
      totpCode(secret, Date.now()).then(
        (r) => live && setResult(r),
        () => live && setResult(null),
      );
    void tick();
    const timer = setInterval(tick, 1000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [secret]);

  if (!result) return null;
  const shown = result.code.length === 6 ? `${result.code.slice(0, 3)} ${result.code.slice(3)}` : result.code;
  return (
    <div class="detail-field">
      <div class="field-label">One-time code (TOTP)</div>
      <div class="field-line">
        <span class="field-value mono totp-code">{shown}</span>
        <span class="field-tools">
          <span class="ring" title={`${result.remaining}s remaining`}>
            <svg width="22" height="22" viewBox="0 0 22 22" aria-hidden="true">
              <circle cx="11" cy="11" r="9" class="ring-track" />
              <circle
                cx="11"
                cy="11"
                r="9"
                class="ring-fill"
                stroke-dasharray={`${RING}`}
                stroke-dashoffset={`${RING * (1 - result.remaining / result.period)}`}
              />
            </svg>
            <span class="ring-num">{result.remaining}</span>
          </span>
          <button type="button" class="btn btn-ghost small" onClick={() => onCopy(result.code)}>
            <Copy size={14} aria-hidden="true" /> Copy code
          </button>
        </span>
      </div>
    </div>
  );
}
