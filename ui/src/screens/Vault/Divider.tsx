import { type Column, dragWidth, storeWidth } from './widths';
import { T } from './texts';

// A column edge the pointer drags; each new width is stored at once.
export function Divider({
  column,
  label,
  width,
  onWidth,
}: {
  column: Column;
  label: string;
  width: number;
  onWidth(w: number): void;
}) {
  // The moves are followed on the window, so a fast drag that leaves the
  // thin handle still resizes.
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = width;
    document.body.classList.add('is-resizing');
    const move = (m: MouseEvent) => {
      const w = dragWidth(column, startWidth, m.clientX - startX);
      onWidth(w);
      storeWidth(column, w);
    };
    const up = () => {
      document.body.classList.remove('is-resizing');
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  return (
    <div
      class="divider"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={width}
      title={T.dragToResize}
      onMouseDown={onMouseDown}
    />
  );
}
