import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import type { ItemSummary, Meta } from '../../api/types';
import { errorText } from '../../lib/errors';
import { common } from '../../texts';

const EMPTY_META: Meta = { members: [], folders: [] };

/** The vault screen's data: the item list and the metadata, asked for when
 *  the screen opens and again on "vault-synced". `alive` is false once the
 *  screen is gone; `fail` shows a refusal's text while it is not. */
export function useVaultData(flash: (text: string) => void) {
  const [items, setItems] = useState<ItemSummary[]>([]);
  const [meta, setMeta] = useState<Meta>(EMPTY_META);
  const [loaded, setLoaded] = useState(false);
  const alive = useRef(true);

  const fail = useCallback(
    (e: unknown) => alive.current && flash(errorText(e, common.actionFailed)),
    [flash],
  );

  const reloadItems = useCallback(
    () =>
      commandClient.listItems().then((list) => {
        if (alive.current) {
          setItems(list);
          setLoaded(true);
        }
      }, fail),
    [fail],
  );
  const reloadMeta = useCallback(
    () => commandClient.getMeta().then((m) => alive.current && setMeta(m), fail),
    [fail],
  );

  // Asked for before the first paint rather than after it: at 10,000 items
  // the list is what the user waits for.
  useLayoutEffect(() => {
    alive.current = true;
    void reloadItems();
    void reloadMeta();
    const unlisten = platform.listen('vault-synced', () => {
      void reloadItems();
      void reloadMeta();
    });
    return () => {
      alive.current = false;
      unlisten();
    };
  }, [reloadItems, reloadMeta]);

  return { items, meta, setMeta, loaded, alive, fail, reloadItems, reloadMeta };
}
