import type { ItemSummary, Meta } from '../../api/types';
import { EntryOptions } from '../../components/EntryOptions';
import { T } from './texts';
import { NO_FOLDER } from './useBulkMove';

interface Props {
  shown: ItemSummary[];
  selection: string[];
  moving: boolean;
  meta: Meta;
  onChoose(ids: string[]): void;
  onMove(target: string): void;
}

/** Over the list while selecting: all or none, the count, and where to. */
export function BulkBar({ shown, selection, moving, meta, onChoose, onMove }: Props) {
  const allChosen = shown.length > 0 && selection.length === shown.length;
  return (
    <div class="bulk-bar">
      <button type="button" class="link" onClick={() => onChoose(allChosen ? [] : shown.map((i) => i.id))}>
        {allChosen ? T.clear : T.all}
      </button>
      <span class="bulk-count">
        {selection.length}
        {T.selected}
      </span>
      <select
        aria-label={T.moveTo}
        disabled={selection.length === 0 || moving}
        value=""
        onChange={(e) => {
          const target = e.currentTarget.value;
          e.currentTarget.value = '';
          onMove(target);
        }}
      >
        <option value="">{moving ? T.moving : T.moveTo}</option>
        <option value={NO_FOLDER}>{T.unfile}</option>
        <EntryOptions meta={meta} />
      </select>
    </div>
  );
}
