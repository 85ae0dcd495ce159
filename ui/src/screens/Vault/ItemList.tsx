import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Check, Star } from 'lucide-preact';
import type { ItemSummary } from '../../api/types';
import { arrowTarget } from '../../components/useRovingFocus';
import { useWindow } from '../../components/useWindow';
import { displayTitle, subtitle } from '../../lib/items';
import { KindIcon } from '../../components/KindIcon';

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
//
// The list is one Tab stop: Up and Down move the selection (while selecting,
// only the focus; Space or Enter ticks), Home and End go to the ends, Enter
// opens the row.
export function ItemList({ items, selectedId, selecting, chosen, onPick }: Props) {
  const { ref, first, last, height, onScroll, reveal } = useWindow(items.length, ROW_HEIGHT);
  // The row the keyboard is on; the selected one until a key or click moves it.
  const [cursor, setCursor] = useState<string | null>(null);
  const focusNext = useRef<number | null>(null);
  const current = cursor ?? selectedId;

  useLayoutEffect(() => {
    if (focusNext.current === null) return;
    const row = ref.current?.querySelector<HTMLElement>(`[data-index="${focusNext.current}"]`);
    focusNext.current = null;
    row?.focus({ preventScroll: true });
  });

  const onKeyDown = (e: KeyboardEvent) => {
    const from = Number((e.target as HTMLElement).closest('[data-index]')?.getAttribute('data-index'));
    if (Number.isNaN(from) || items.length === 0) return;
    const to = arrowTarget(e.key, from, items.length);
    if (to === null) return;
    e.preventDefault();
    if (to === from) return;
    const id = items[to].id;
    focusNext.current = to;
    reveal(to);
    setCursor(id);
    if (!selecting) onPick(id);
  };

  const stop = items.slice(first, last).some((item) => item.id === current) ? current : items[first]?.id;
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
          data-index={i}
          tabIndex={item.id === stop ? 0 : -1}
          onClick={() => {
            setCursor(item.id);
            onPick(item.id);
          }}
        >
          {selecting ? (
            <span class={`tick${isChosen ? ' on' : ''}`} aria-hidden="true">
              {isChosen && <Check size={14} />}
            </span>
          ) : null}
          <KindIcon kind={item.kind} />
          <span class="row-text">
            <span class="row-title">
              <span class="ellipsis" title={displayTitle(item.title)}>
                {displayTitle(item.title)}
              </span>
              {item.favorite && <Star class="fav-star" size={13} aria-label="Favorite" />}
            </span>
            <span class="row-sub ellipsis" title={subtitle(item)}>
              {subtitle(item)}
            </span>
          </span>
        </button>
      </li>,
    );
  }
  return (
    <div class="list-scroll" ref={ref} onScroll={onScroll}>
      <ul class="rows" style={{ height: `${height}px` }} aria-label="Items" onKeyDown={onKeyDown}>
        {rows}
      </ul>
    </div>
  );
}
