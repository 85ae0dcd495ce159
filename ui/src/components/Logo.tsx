import { ShieldCheck } from 'lucide-preact';
import { common } from '../texts';

/** The product logo: the mark and the word "Vault". */
export function Logo({ large }: { large?: boolean }) {
  return (
    <span class={large ? 'logo logo-lg' : 'logo'}>
      <span class="logo-mark" aria-hidden="true">
        <ShieldCheck size={large ? 28 : 20} strokeWidth={2.2} />
      </span>
      <span class="logo-word">{common.logoWord}</span>
    </span>
  );
}
