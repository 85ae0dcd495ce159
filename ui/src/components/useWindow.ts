import { useLayoutEffect, useRef, useState } from 'preact/hooks';

const OVERSCAN = 6;
// Before the pane is measured (and in a DOM without layout) draw as many
// rows as a tall window shows.
const FALLBACK_VIEWPORT = 900;

/** The slice of a long list of fixed-height rows that a scrolling pane shows:
 *  only those rows go in the document, so 10,000 rows cost what twenty do.
 *  Put `ref` and `onScroll` on the pane, and `height` on the rows' box. */
export function useWindow(count: number, rowHeight: number) {
  const ref = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(FALLBACK_VIEWPORT);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    // Measured at once, in the layout the first rows need anyway: waiting
    // for the observer's first report would draw them again in the first
    // frame, before it is shown.
    if (el.clientHeight) setViewport(el.clientHeight);
    const observer = new ResizeObserver(() => setViewport(el.clientHeight || FALLBACK_VIEWPORT));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // A shorter list than the scrolled-to place: back to where rows are.
  useLayoutEffect(() => {
    const el = ref.current;
    const max = Math.max(0, count * rowHeight - viewport);
    if (el && el.scrollTop > max) {
      el.scrollTop = max;
      setScrollTop(max);
    }
  }, [count, rowHeight, viewport]);

  // Brings row `index` into view at once: the rows it needs are drawn in
  // the same render, not after the scroll event.
  const reveal = (index: number) => {
    const el = ref.current;
    if (!el) return;
    const view = el.clientHeight || viewport;
    let top = el.scrollTop;
    if (index * rowHeight < top) top = index * rowHeight;
    else if ((index + 1) * rowHeight > top + view) top = (index + 1) * rowHeight - view;
    if (top === el.scrollTop) return;
    el.scrollTop = top;
    setScrollTop(top);
  };

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + viewport) / rowHeight) + OVERSCAN);
  return {
    ref,
    first,
    last,
    height: count * rowHeight,
    reveal,
    onScroll: (e: Event) => setScrollTop((e.currentTarget as HTMLDivElement).scrollTop),
  };
}
