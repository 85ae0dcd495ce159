import { passwordScore, STRENGTH_LEVELS, strengthColor } from '../lib/strength';

/** The strength bar of a password, with the level's label under it (an
 *  empty line for an empty password). */
export function StrengthMeter({ password, showLabel = true }: { password: string; showLabel?: boolean }) {
  const score = passwordScore(password);
  const color = strengthColor(score);
  return (
    <div class="strength">
      <div class="strength-track">
        <div class="strength-bar" style={{ width: `${(score / 4) * 100}%`, background: color }} />
      </div>
      {showLabel && (
        <div class="strength-label" style={{ color }} aria-live="polite">
          {password ? STRENGTH_LEVELS[score].label : ''}
        </div>
      )}
    </div>
  );
}
