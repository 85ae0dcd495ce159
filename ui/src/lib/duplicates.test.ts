// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DuplicateGroup } from '../api/types';
import { allIds, olderCopies, passwordMask, runInTurn, selectAllState } from './duplicates';

const group = (key: string, ids: string[]): DuplicateGroup => ({
  key,
  domain: key,
  passwords_differ: false,
  items: ids.map((id) => ({ id, title: id, username: '', url: '', updated_at: 0, password_len: 0 })),
});

describe('duplicate groups', () => {
  it('lists every id and the older copies, group by group', () => {
    const groups = [group('a.com', ['a1', 'a2', 'a3']), group('b.com', ['b1', 'b2'])];
    expect(allIds(groups)).toEqual(['a1', 'a2', 'a3', 'b1', 'b2']);
    expect(olderCopies(groups)).toEqual(['a2', 'a3', 'b2']);
    expect(olderCopies([group('c.com', ['c1', 'c2'])])).toEqual(['c2']);
  });

  it.each([
    [0, 0, 'none'],
    [0, 4, 'none'],
    [1, 4, 'some'],
    [3, 4, 'some'],
    [4, 4, 'all'],
  ] as const)('%i of %i selected: select-all is %s', (s, n, want) => {
    expect(selectAllState(s, n)).toBe(want);
  });

  it.each([
    [20, 14],
    [14, 14],
    [5, 5],
    [0, 0],
  ])('a password of %i characters is masked with %i dots', (length, dots) => {
    expect(passwordMask(length)).toBe('•'.repeat(dots));
  });
});

describe('runInTurn', () => {
  it('runs one command at a time and stops at the first failure', async () => {
    const log: string[] = [];
    let running = 0;
    const outcome = await runInTurn(['a', 'b', 'c', 'd'], async (id) => {
      running++;
      log.push(`start ${id} (${running})`);
      await new Promise((r) => setTimeout(r, 1));
      running--;
      if (id === 'b') throw 'Could not update the item.';
    });
    expect(log).toEqual(['start a (1)', 'start b (1)']);
    expect(outcome).toEqual({ done: ['a'], failed: { id: 'b', error: 'Could not update the item.' } });
  });

  it('answers every id done when none fails', async () => {
    expect(await runInTurn(['a', 'b'], async () => null)).toEqual({ done: ['a', 'b'] });
  });
});
