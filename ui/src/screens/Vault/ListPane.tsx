import { Plus } from 'lucide-preact';
import type { ItemSummary, Meta } from '../../api/types';
import { BulkBar } from './BulkBar';
import { ItemList } from './ItemList';
import { T } from './texts';
import type { useBulkMove } from './useBulkMove';

interface Props {
  title: string;
  shown: ItemSummary[];
  /** The whole list has come: until then an empty one says nothing, and
   *  the first rows stand under the title without a count. */
  loaded: boolean;
  selectedId: string | null;
  bulk: ReturnType<typeof useBulkMove>;
  meta: Meta;
  onPick(id: string): void;
  onAddItem(): void;
}

/** The middle column: the shown items under their title, with multiple
 *  selection and moving. */
export function ListPane({ title, shown, loaded, selectedId, bulk, meta, onPick, onAddItem }: Props) {
  return (
    <section class="list-pane" aria-label={title}>
      <div class="list-head">
        <h2 class="list-title ellipsis">{loaded ? `${title} · ${shown.length}` : title}</h2>
        <div class="list-actions">
          {(bulk.selecting || shown.length > 0) && (
            <button
              type="button"
              class="btn btn-ghost small"
              onClick={() => (bulk.selecting ? bulk.end() : bulk.start())}
            >
              {bulk.selecting ? T.cancelSelection : T.selectMultiple}
            </button>
          )}
          <button type="button" class="btn btn-primary small" onClick={onAddItem}>
            <Plus size={14} aria-hidden="true" /> {T.addItem}
          </button>
        </div>
      </div>
      {bulk.selecting && (
        <BulkBar
          shown={shown}
          selection={bulk.selection}
          moving={bulk.moving}
          meta={meta}
          onChoose={bulk.choose}
          onMove={bulk.move}
        />
      )}
      {shown.length === 0 ? (
        loaded && <p class="empty-list">{T.noItems}</p>
      ) : (
        <ItemList
          items={shown}
          selectedId={selectedId}
          selecting={bulk.selecting}
          chosen={bulk.chosen}
          onPick={onPick}
        />
      )}
    </section>
  );
}
