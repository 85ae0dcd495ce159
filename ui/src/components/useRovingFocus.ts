import type { RefObject } from 'preact';
import { useLayoutEffect } from 'preact/hooks';

/** Makes the buttons inside `ref` one Tab stop: Up and Down (Home, End) move
 *  between them. The stop is the focused one while the focus is inside, else
 *  the one marked `aria-current`, else the first. */
export function useRovingFocus(ref: RefObject<HTMLElement>) {
  // After every render: entries come and go with the data.
  useLayoutEffect(() => {
    const box = ref.current;
    if (box && !box.contains(document.activeElement)) restingStop(box);
  });

  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const onFocus = (e: FocusEvent) => {
      const stops = buttonsIn(box);
      const target = e.target as HTMLButtonElement;
      if (stops.includes(target)) makeStop(stops, target);
    };
    const onKey = (e: KeyboardEvent) => {
      const stops = buttonsIn(box);
      const at = stops.indexOf(document.activeElement as HTMLButtonElement);
      if (at === -1) return;
      const to = arrowTarget(e.key, at, stops.length);
      if (to === null) return;
      e.preventDefault();
      stops[to].focus();
    };
    // Leaving, the stop goes back to the view on show.
    const onLeave = (e: FocusEvent) => {
      if (!box.contains(e.relatedTarget as Node | null)) restingStop(box);
    };
    box.addEventListener('focusin', onFocus);
    box.addEventListener('focusout', onLeave);
    box.addEventListener('keydown', onKey);
    return () => {
      box.removeEventListener('focusin', onFocus);
      box.removeEventListener('focusout', onLeave);
      box.removeEventListener('keydown', onKey);
    };
  }, [ref]);
}

const buttonsIn = (box: HTMLElement | null) =>
  box ? Array.from(box.querySelectorAll<HTMLButtonElement>('button:not([disabled])')) : [];

function makeStop(stops: HTMLButtonElement[], keep: HTMLButtonElement | undefined) {
  for (const b of stops) b.tabIndex = b === keep ? 0 : -1;
}

function restingStop(box: HTMLElement) {
  const stops = buttonsIn(box);
  makeStop(stops, stops.find((b) => b.getAttribute('aria-current')) ?? stops[0]);
}

/** Where Up, Down, Home and End go from `at` in a list of `count`; null for
 *  any other key. */
export function arrowTarget(key: string, at: number, count: number): number | null {
  if (key === 'ArrowDown') return Math.min(count - 1, at + 1);
  if (key === 'ArrowUp') return Math.max(0, at - 1);
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}
