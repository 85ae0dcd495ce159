import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import type { ItemSummary } from '../../api/types';
import { summary } from '../../test/items';
import { ItemList, ROW_HEIGHT } from './ItemList';

const items: ItemSummary[] = Array.from({ length: 10000 }, (_, i) =>
  summary({ id: `id${i}`, title: `Site ${i}` }),
);

afterEach(cleanup);

describe('ItemList', () => {
  it('draws only the rows in view of a long list, and the ones scrolled to', () => {
    render(
      <ItemList items={items} selectedId={null} selecting={false} chosen={new Set()} onPick={() => {}} />,
    );
    const titles = () => screen.getAllByRole('button').map((b) => b.querySelector('.row-title')?.textContent);
    expect(titles().length).toBeLessThan(40);
    expect(titles()[0]).toBe('Site 0');
    const pane = document.querySelector('.list-scroll') as HTMLElement;
    pane.scrollTop = 5000 * ROW_HEIGHT;
    fireEvent.scroll(pane);
    expect(titles()).toContain('Site 5000');
    expect(titles()).not.toContain('Site 0');
    expect(titles().length).toBeLessThan(40);
    // The list keeps the height of all its rows, so the scroll bar is true.
    expect((document.querySelector('.rows') as HTMLElement).style.height).toBe(`${10000 * ROW_HEIGHT}px`);
  });
});
