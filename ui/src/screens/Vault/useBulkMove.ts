import { useMemo, useState } from 'preact/hooks';
import type { MutableRef } from 'preact/hooks';
import { commandClient } from '../../api/commandClient';
import type { Meta } from '../../api/types';
import { entryName } from '../../lib/vaultView';
import { T, movedToast } from './texts';

/** The move target that takes items out of every member and folder. */
export const NO_FOLDER = '\u0000none';

interface Needs {
  meta: Meta;
  alive: MutableRef<boolean>;
  flash(text: string): void;
  fail(e: unknown): void;
  reloadItems(): Promise<unknown>;
}

/** Multiple selection in the item list and moving what is chosen. The
 *  selection keeps the order the items were chosen in, and survives changes
 *  of filter and search. */
export function useBulkMove({ meta, alive, flash, fail, reloadItems }: Needs) {
  const [selecting, setSelecting] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const [moving, setMoving] = useState(false);
  const chosen = useMemo(() => new Set(selection), [selection]);

  const end = () => {
    setSelecting(false);
    setSelection([]);
  };

  const toggle = (id: string) =>
    setSelection((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const move = (target: string) => {
    if (target === '' || selection.length === 0) return;
    const folder = target === NO_FOLDER ? '' : target;
    const name = folder === '' ? T.noFolder : (entryName(meta, folder) ?? T.noFolder);
    setMoving(true);
    commandClient
      .moveItems(selection, folder)
      .then(
        (n) => {
          if (!alive.current) return;
          end();
          void reloadItems();
          flash(movedToast(n, name));
        },
        // The items stay selected, so the move can be tried again.
        fail,
      )
      .finally(() => alive.current && setMoving(false));
  };

  return {
    selecting,
    selection,
    chosen,
    moving,
    start: () => setSelecting(true),
    end,
    toggle,
    choose: setSelection,
    move,
  };
}
