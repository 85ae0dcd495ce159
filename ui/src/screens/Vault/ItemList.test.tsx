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

  it('is one Tab stop; Up, Down, Home and End move the selection and the focus, drawing the rows they reach', () => {
    const picked: string[] = [];
    render(
      <ItemList
        items={items}
        selectedId="id1"
        selecting={false}
        chosen={new Set()}
        onPick={(id) => picked.push(id)}
      />,
    );
    const stops = () => screen.getAllByRole('button').filter((b) => b.tabIndex === 0);
    expect(stops().map((b) => b.textContent)).toEqual(['Site 1Login']);
    const focused = () => document.activeElement?.querySelector('.row-title')?.textContent;
    stops()[0].focus();
    for (const [key, title] of [
      ['ArrowDown', 'Site 2'],
      ['ArrowUp', 'Site 1'],
      ['End', 'Site 9999'],
      ['ArrowDown', 'Site 9999'],
      ['Home', 'Site 0'],
      ['ArrowUp', 'Site 0'],
    ]) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(focused()).toBe(title);
      expect(stops()).toHaveLength(1);
    }
    expect(picked).toEqual(['id2', 'id1', 'id9999', 'id0']);
  });

  it('while selecting, the arrows move only the focus', () => {
    const picked: string[] = [];
    render(
      <ItemList
        items={items}
        selectedId={null}
        selecting
        chosen={new Set()}
        onPick={(id) => picked.push(id)}
      />,
    );
    screen
      .getAllByRole('button')
      .find((b) => b.tabIndex === 0)!
      .focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.querySelector('.row-title')?.textContent).toBe('Site 1');
    expect(picked).toEqual([]);
  });
});
