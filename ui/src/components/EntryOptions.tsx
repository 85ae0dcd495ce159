import type { Meta } from '../api/types';
import { common } from '../texts';

// The members, then the folders, as option groups of a selector; a group
// only when it has entries.
export function EntryOptions({ meta, membersLabel = common.family }: { meta: Meta; membersLabel?: string }) {
  return (
    <>
      {meta.members.length > 0 && (
        <optgroup label={membersLabel}>
          {meta.members.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </optgroup>
      )}
      {meta.folders.length > 0 && (
        <optgroup label={common.folders}>
          {meta.folders.map((f) => (
            <option key={f.id} value={f.id}>
              {f.name}
            </option>
          ))}
        </optgroup>
      )}
    </>
  );
}
