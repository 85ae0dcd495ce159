// The vault screen's first list, asked for right behind the call that opens
// the vault. The program answers calls in the order they come, so the list
// is read the moment the vault is open, while the page is still drawing
// the vault screen, instead of once that screen is up.
import { commandClient } from '../../api/commandClient';
import type { ItemSummary } from '../../api/types';

let early: Promise<ItemSummary[]> | null = null;

/** Sends list_items right behind `opening`, for the vault screen that opens
 *  next. Nothing is kept when the opening fails. */
export function askListBehind(opening: Promise<unknown>): void {
  const list = commandClient.listItems();
  early = list;
  const drop = () => {
    if (early === list) early = null;
  };
  opening.catch(drop);
  list.catch(drop);
}

/** Forgets a list asked for that no vault screen will take. */
export function dropEarlyList(): void {
  early = null;
}

/** The list asked for behind the opening, once; null when there is none. */
export function takeEarlyList(): Promise<ItemSummary[]> | null {
  const list = early;
  early = null;
  return list;
}
