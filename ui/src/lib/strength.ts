// A 0-4 rating of a password by its length and the kinds of characters in it.

export interface StrengthLevel {
  label: string;
  color: 'danger' | 'warning' | 'success';
}

export const STRENGTH_LEVELS: readonly StrengthLevel[] = [
  { label: 'Too weak', color: 'danger' },
  { label: 'Weak', color: 'danger' },
  { label: 'Fair', color: 'warning' },
  { label: 'Good', color: 'warning' },
  { label: 'Strong', color: 'success' },
];

export function passwordScore(password: string): number {
  if (!password) return 0;
  const classes =
    Number(/[a-z]/.test(password)) +
    Number(/[A-Z]/.test(password)) +
    Number(/[0-9]/.test(password)) +
    Number(/[^A-Za-z0-9]/.test(password));
  const n = password.length;
  const score = Number(n >= 8) + Number(n >= 12) + Number(n >= 16) + Number(classes >= 3);
  return Math.min(score, 4);
}

/** The CSS colour of a level, from the style sheet's tokens. */
export const strengthColor = (score: number) => `var(--quorvane-${STRENGTH_LEVELS[score].color})`;
