import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { commandClient } from '../../api/commandClient';
import type { ListOnItsWay } from '../../api/listInParts';
import { platform } from '../../api/platform';
import type { ItemSummary, Meta } from '../../api/types';
import { errorText } from '../../lib/errors';
import { common } from '../../texts';

const EMPTY_META: Meta = { members: [], folders: [] };

/** The vault screen's data: the item list and the metadata, asked for when
 *  the screen opens (the list from `takeFirstItems` where that has one
 *  already on its way) and again on "vault-synced". Of that first list the
 *  items that come first are shown before the rest: `items` holds them
 *  while `loaded` is still false. `alive` is false once the screen is gone;
 *  `fail` shows a refusal's text while it is not. */
export function useVaultData(
  flash: (text: string) => void,
  takeFirstItems?: () => ListOnItsWay<ItemSummary> | null,
) {
  const [items, setItems] = useState<ItemSummary[]>([]);
  const [meta, setMeta] = useState<Meta>(EMPTY_META);
  const [loaded, setLoaded] = useState(false);
  const alive = useRef(true);

  const fail = useCallback(
    (e: unknown) => alive.current && flash(errorText(e, common.actionFailed)),
    [flash],
  );

  const listed = useRef(false);
  const showItems = useCallback(
    (asked: Promise<ItemSummary[]>) =>
      asked.then((list) => {
        listed.current = true;
        if (alive.current) {
          setItems(list);
          setLoaded(true);
        }
      }, fail),
    [fail],
  );
  const reloadItems = useCallback(() => showItems(commandClient.listItems()), [showItems]);
  const firstItems = useRef(takeFirstItems);
  const reloadMeta = useCallback(
    () => commandClient.getMeta().then((m) => alive.current && setMeta(m), fail),
    [fail],
  );

  // Asked for before the first paint rather than after it: at 10,000 items
  // the list is what the user waits for.
  useLayoutEffect(() => {
    alive.current = true;
    const first = firstItems.current?.();
    firstItems.current = undefined;
    if (first) {
      first.onHead((head) => {
        if (alive.current && !listed.current) setItems(head);
      });
      // A list that fails after its first rows were shown takes them away:
      // they are not the vault's list.
      first.whole.catch(() => {
        if (alive.current && !listed.current) setItems([]);
      });
    }
    void (first ? showItems(first.whole) : reloadItems());
    void reloadMeta();
    const unlisten = platform.listen('vault-synced', () => {
      void reloadItems();
      void reloadMeta();
    });
    return () => {
      alive.current = false;
      unlisten();
    };
  }, [showItems, reloadItems, reloadMeta]);

  return { items, meta, setMeta, loaded, alive, fail, reloadItems, reloadMeta };
}
