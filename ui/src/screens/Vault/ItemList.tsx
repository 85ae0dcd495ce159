import { Check, Star } from 'lucide-preact';
import type { ItemSummary } from '../../api/types';
import { useWindow } from '../../components/useWindow';
import { displayTitle, subtitle } from '../../lib/items';
import { KindIcon } from './KindIcon';

export const ROW_HEIGHT = 56;

interface Props {
  items: ItemSummary[];
  selectedId: string | null;
  selecting: boolean;
  chosen: ReadonlySet<string>;
  onPick(id: string): void;
}

// Only the rows in view are in the document: a vault of 10,000 items draws
// the same twenty-odd rows as one of fifty, and a search keystroke touches
// only those.
export function ItemList({ items, selectedId, selecting, chosen, onPick }: Props) {
  const { ref, first, last, height, onScroll } = useWindow(items.length, ROW_HEIGHT);
  const rows = [];
  for (let i = first; i < last; i++) {
    const item = items[i];
    const isChosen = selecting && chosen.has(item.id);
    const isSelected = !selecting && item.id === selectedId;
    rows.push(
      <li key={item.id} class="row-slot" style={{ top: `${i * ROW_HEIGHT}px` }}>
        <button
          type="button"
          class={`row${isSelected ? ' is-selected' : ''}${isChosen ? ' is-chosen' : ''}`}
          aria-pressed={selecting ? isChosen : isSelected}
          onClick={() => onPick(item.id)}
        >
          {selecting ? (
            <span class={`tick${isChosen ? ' on' : ''}`} aria-hidden="true">
              {isChosen && <Check size={14} />}
            </span>
          ) : null}
          <KindIcon kind={item.kind} />
          <span class="row-text">
            <span class="row-title">
              <span class="ellipsis">{displayTitle(item.title)}</span>
              {item.favorite && <Star class="fav-star" size={13} aria-label="Favorite" />}
            </span>
            <span class="row-sub ellipsis">{subtitle(item)}</span>
          </span>
        </button>
      </li>,
    );
  }
  return (
    <div class="list-scroll" ref={ref} onScroll={onScroll}>
      <ul class="rows" style={{ height: `${height}px` }} aria-label="Items">
        {rows}
      </ul>
    </div>
  );
}
