import type { MutableRef } from 'preact/hooks';
import { commandClient } from '../../api/commandClient';
import type { FolderEntry, Meta } from '../../api/types';
import { T, removeQuestion } from './texts';
import type { Confirm, Prompt } from './useQuestions';

interface Needs {
  meta: Meta;
  setMeta(meta: Meta): void;
  /** Live items per member or folder id; null until the list is whole. */
  folderCounts: Map<string, number> | null;
  setFilter(change: (filter: string) => string): void;
  alive: MutableRef<boolean>;
  flash(text: string): void;
  fail(e: unknown): void;
  reloadItems(): Promise<unknown>;
  reloadMeta(): Promise<unknown>;
  ask(prompt: Prompt | null): void;
  askFirst(confirm: Confirm | null): void;
}

/** Adding, renaming and removing family members and folders: each change
 *  sends the whole new metadata and then shows it. */
export function useEntries(p: Needs) {
  const { meta, flash, fail } = p;

  const changeMeta = (next: Meta, done: string) =>
    commandClient.saveMeta(next).then(() => {
      if (!p.alive.current) return;
      p.setMeta(next);
      flash(done);
    }, fail);

  const add = (list: 'members' | 'folders') => {
    const member = list === 'members';
    p.ask({
      title: member ? T.addMemberTitle : T.addFolderTitle,
      label: member ? T.memberName : T.folderName,
      placeholder: member ? T.memberPlaceholder : T.folderPlaceholder,
      confirmLabel: T.add,
      onSubmit: (name) => {
        p.ask(null);
        const entry = { id: crypto.randomUUID(), name };
        void changeMeta({ ...meta, [list]: [...meta[list], entry] }, member ? T.memberAdded : T.folderAdded);
      },
    });
  };

  const rename = (entry: FolderEntry) =>
    p.ask({
      title: T.renameTitle,
      label: T.newName,
      defaultValue: entry.name,
      confirmLabel: T.rename,
      onSubmit: (name) => {
        p.ask(null);
        if (name === entry.name) return;
        const renamed = (e: FolderEntry) => (e.id === entry.id ? { ...e, name } : e);
        void changeMeta(
          { members: meta.members.map(renamed), folders: meta.folders.map(renamed) },
          T.renamed,
        );
      },
    });

  const remove = (entry: FolderEntry) => {
    if (!p.folderCounts) return;
    const n = p.folderCounts.get(entry.id) ?? 0;
    const run = () =>
      commandClient.removeEntry(entry.id).then(() => {
        void p.reloadMeta();
        void p.reloadItems();
        if (p.alive.current) p.setFilter((f) => (f === entry.id ? 'all' : f));
        flash(n > 0 ? T.removedMoved : T.removed);
      }, fail);
    if (n === 0) {
      void run();
      return;
    }
    const q = removeQuestion(
      meta.members.some((m) => m.id === entry.id),
      entry.name,
      n,
    );
    p.askFirst({
      ...q,
      confirmLabel: T.remove,
      danger: true,
      onConfirm: () => {
        p.askFirst(null);
        void run();
      },
    });
  };

  return { add, rename, remove };
}
