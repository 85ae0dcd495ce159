/** The first letter of a name in upper case, "?" for a blank name. */
export const initial = (name: string) => name.trim().charAt(0).toUpperCase() || '?';

export function ProfileBadge({ name, small }: { name: string; small?: boolean }) {
  return (
    <span class={small ? 'badge badge-sm' : 'badge'} aria-hidden="true">
      {initial(name)}
    </span>
  );
}
