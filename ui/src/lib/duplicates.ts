// What the duplicate-logins screen derives from the finder's groups, and the
// one loop its bulk actions run.
import type { DuplicateGroup } from '../api/types';

/** Every entry's id, group by group, in the order received. */
export const allIds = (groups: readonly DuplicateGroup[]) => groups.flatMap((g) => g.items.map((i) => i.id));

/** Every copy but the newest (the first) of each group. */
export const olderCopies = (groups: readonly DuplicateGroup[]) =>
  groups.flatMap((g) => g.items.slice(1).map((i) => i.id));

export type SelectAll = 'none' | 'some' | 'all';

export function selectAllState(selected: number, total: number): SelectAll {
  if (total > 0 && selected === total) return 'all';
  return selected > 0 ? 'some' : 'none';
}

/** A password drawn as dots: one per character, at most 14. */
export const passwordMask = (length: number) => '•'.repeat(Math.min(14, length));

export interface BulkOutcome {
  /** The ids whose command answered, in the order run. */
  done: string[];
  /** The id whose command failed, and its rejection; the ids after it were
   *  not tried. */
  failed?: { id: string; error: unknown };
}

/** Runs the command for each id in turn, each waiting for the answer before
 *  it, and stops at the first failure: a half-done bulk action must say so
 *  rather than count the rest as done. */
export async function runInTurn(
  ids: readonly string[],
  step: (id: string) => Promise<unknown>,
): Promise<BulkOutcome> {
  const done: string[] = [];
  for (const id of ids) {
    try {
      await step(id);
    } catch (error) {
      return { done, failed: { id, error } };
    }
    done.push(id);
  }
  return { done };
}
