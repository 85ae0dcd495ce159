import { useRef, useState } from 'preact/hooks';
import type { MutableRef } from 'preact/hooks';
import { commandClient } from '../../api/commandClient';
import type { ItemKind, ItemRecord, ItemSummary, Meta } from '../../api/types';
import { copySecret, copyText } from '../../lib/clipboard';
import { newItemRecord } from '../../lib/items';
import { isEntryFilter } from '../../lib/vaultView';
import { deleteLogins } from '../../texts';
import type { Dialog } from './DialogHost';
import { T, UNREADABLE_TITLES, copiedToast, unreadableQuestion } from './texts';
import type { Confirm } from './useQuestions';

export type Mode = 'view' | 'edit' | 'new';

interface Needs {
  items: ItemSummary[];
  meta: Meta;
  filter: string;
  alive: MutableRef<boolean>;
  flash(text: string): void;
  fail(e: unknown): void;
  reloadItems(): Promise<unknown>;
  openDialog(dialog: Dialog | null): void;
  askFirst(confirm: Confirm | null): void;
}

/** The detail pane: which item it shows or edits, and what is done with it
 *  (save, archive, delete, copy). An editor opened from the duplicate
 *  logins goes back there when it is left. */
export function useItemPane({
  items,
  meta,
  filter,
  alive,
  flash,
  fail,
  reloadItems,
  openDialog,
  askFirst,
}: Needs) {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [record, setRecord] = useState<ItemRecord | null>(null);
  const [mode, setMode] = useState<Mode>('view');
  const fromDuplicates = useRef(false);
  // Only the answer to the latest get_item may fill the detail pane.
  const loading = useRef(0);

  const showDashboard = () => {
    loading.current++;
    setSelectedId(null);
    setRecord(null);
    setMode('view');
  };

  const offerDelete = (id: string) =>
    askFirst({
      ...unreadableQuestion,
      danger: true,
      onConfirm: () => {
        askFirst(null);
        commandClient.deleteItem(id).then(() => {
          void reloadItems();
          flash(T.deleted);
        }, fail);
      },
    });

  const select = (id: string) => {
    const ticket = ++loading.current;
    setMode('view');
    // The id and its record change together, so an item that cannot be
    // read never leaves the pane showing one item under another's id.
    return commandClient.getItem(id).then(
      (rec) => {
        if (alive.current && ticket === loading.current) {
          setSelectedId(id);
          setRecord(rec);
        }
      },
      (e) => {
        // An item listed under its failure cannot be opened: the user is
        // offered to delete it, and only deletes it by confirming.
        const listed = items.find((i) => i.id === id);
        if (
          alive.current &&
          ticket === loading.current &&
          listed &&
          UNREADABLE_TITLES.includes(listed.title)
        ) {
          offerDelete(id);
        } else {
          fail(e);
        }
        throw e;
      },
    );
  };

  // Shows an item; a failure has been shown or offered already.
  const open = (id: string) => void select(id).catch(() => {});

  const startNew = (kind: ItemKind) => {
    fromDuplicates.current = false;
    loading.current++;
    const rec = newItemRecord(kind);
    if (isEntryFilter(filter, meta)) rec.folder = filter;
    setRecord(rec);
    setSelectedId(null);
    setMode('new');
  };

  // Back from an editor opened in the duplicate logins: the dashboard, and
  // the duplicates screen again over it.
  const backToDuplicates = () => {
    if (!fromDuplicates.current) return false;
    fromDuplicates.current = false;
    showDashboard();
    openDialog('duplicates');
    return true;
  };

  const editFromDuplicates = (id: string) => {
    fromDuplicates.current = true;
    openDialog(null);
    select(id).then(
      () => alive.current && fromDuplicates.current && setMode('edit'),
      () => {
        fromDuplicates.current = false;
      },
    );
  };

  const save = (rec: ItemRecord) =>
    commandClient.saveItem(mode === 'new' ? null : selectedId, rec).then((id) => {
      void reloadItems();
      if (!backToDuplicates()) open(id);
      flash(T.saved);
    }, fail);

  const archive = (flag: boolean) => {
    if (!selectedId) return;
    commandClient.setArchived(selectedId, flag).then(() => {
      void reloadItems();
      flash(flag ? T.archived : T.restored);
      if (!backToDuplicates()) showDashboard();
    }, fail);
  };

  // Deleting cannot be undone, so it is asked first, in the words the
  // duplicate logins use for one item.
  const remove = () => {
    const id = selectedId;
    if (!id) return;
    askFirst({
      ...deleteLogins.question(1),
      confirmLabel: deleteLogins.confirm,
      danger: true,
      onConfirm: () => {
        askFirst(null);
        commandClient.deleteItem(id).then(() => {
          void reloadItems();
          if (!backToDuplicates()) showDashboard();
          flash(T.deleted);
        }, fail);
      },
    });
  };

  const cancelEdit = () => (mode === 'new' ? showDashboard() : backToDuplicates() || setMode('view'));

  // A secret leaves the clipboard 25 s later; the toast promises that only
  // when the program's clipboard took the copy, and so can take the clear.
  const copy = (label: string, value: string, secret: boolean) => {
    void (secret ? copySecret(value) : copyText(value)).then((native) =>
      flash(copiedToast(label, secret, native)),
    );
  };

  return {
    selectedId,
    record,
    mode,
    showDashboard,
    open,
    /** A row of the list was chosen: the duplicate logins are left behind. */
    leaveDuplicates: () => {
      fromDuplicates.current = false;
    },
    startNew,
    edit: () => setMode('edit'),
    editFromDuplicates,
    save,
    cancelEdit,
    archive,
    remove,
    copy,
  };
}
