import { CreditCard, IdCard, KeyRound, StickyNote } from 'lucide-preact';

const ICONS = { login: KeyRound, card: CreditCard, note: StickyNote, identity: IdCard };

export function KindIcon({ kind, size = 18 }: { kind: string; size?: number }) {
  const Icon = ICONS[kind as keyof typeof ICONS] ?? KeyRound;
  return (
    <span class={`kind-icon kind-${kind in ICONS ? kind : 'login'}`} aria-hidden="true">
      <Icon size={size} />
    </span>
  );
}
