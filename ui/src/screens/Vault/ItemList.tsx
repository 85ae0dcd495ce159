import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Check, Star } from 'lucide-preact';
import type { ItemSummary } from '../../api/types';
import { displayTitle, subtitle } from '../../lib/items';
import { KindIcon } from './KindIcon';

export const ROW_HEIGHT = 56;
const OVERSCAN = 6;
// Before the pane is measured (and in a DOM without layout) draw as many
// rows as a tall window shows.
const FALLBACK_VIEWPORT = 900;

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
  const pane = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(FALLBACK_VIEWPORT);

  useLayoutEffect(() => {
    const el = pane.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setViewport(el.clientHeight || FALLBACK_VIEWPORT));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // A shorter list than the scrolled-to place: back to where rows are.
  useEffect(() => {
    const el = pane.current;
    const max = Math.max(0, items.length * ROW_HEIGHT - viewport);
    if (el && el.scrollTop > max) {
      el.scrollTop = max;
      setScrollTop(max);
    }
  }, [items.length, viewport]);

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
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
    <div
      class="list-scroll"
      ref={pane}
      onScroll={(e) => setScrollTop((e.currentTarget as HTMLDivElement).scrollTop)}
    >
      <ul class="rows" style={{ height: `${items.length * ROW_HEIGHT}px` }} aria-label="Items">
        {rows}
      </ul>
    </div>
  );
}
