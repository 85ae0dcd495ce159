import type { Meta } from '../../api/types';
import { EntryOptions } from '../../components/EntryOptions';
import { R } from './texts';

// "None", then the members and the folders as groups.
export function TargetOptions({ meta }: { meta: Meta }) {
  return (
    <>
      <option value="">{R.none}</option>
      <EntryOptions meta={meta} membersLabel={R.members} />
    </>
  );
}
