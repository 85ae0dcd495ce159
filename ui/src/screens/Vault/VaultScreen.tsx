import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { HeartPulse, Lock, Moon, Plus, Sun, X } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import type { FolderEntry, ItemKind, ItemRecord, ItemSummary, Meta, ProfileInfo } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { EntryOptions } from '../../components/EntryOptions';
import { Logo } from '../../components/Logo';
import { PromptDialog } from '../../components/PromptDialog';
import { SearchField } from '../../components/SearchField';
import { useToast } from '../../components/Toasts';
import { currentTheme, setTheme, type Prefs, type Theme } from '../../lib/appearance';
import { copySecret, copyText } from '../../lib/clipboard';
import { acknowledgeDisclosure, disclosureDue } from '../../lib/disclosure';
import { GENERATOR_DEFAULTS, generatePassword } from '../../lib/generator';
import { newItemRecord } from '../../lib/items';
import { checkForUpdate } from '../../lib/updates';
import { deleteLogins } from '../../texts';
import {
  countItems,
  detailPane,
  entryName,
  isEntryFilter,
  lazySearchIndex,
  listTitle,
  shownItems,
} from '../../lib/vaultView';
import { DisclosureDialog } from '../Disclosure/DisclosureDialog';
import { ItemEditor } from '../Item/ItemEditor';
import { ItemView } from '../Item/ItemView';
import { Dashboard } from './Dashboard';
import { DialogHost, type Dialog } from './DialogHost';
import { Divider } from './Divider';
import { ItemList } from './ItemList';
import { ProfileMenu, type MenuEntry } from './ProfileMenu';
import { Sidebar } from './Sidebar';
import { useVaultData } from './useVaultData';
import {
  LOCK_APP,
  T,
  UNREADABLE_TITLES,
  copiedToast,
  movedToast,
  removeQuestion,
  unreadableQuestion,
  updateBanner,
} from './texts';
import { LIST, SIDEBAR, storedWidth } from './widths';
import './vault.css';

export interface VaultScreenProps {
  profile: ProfileInfo;
  onLock(): void;
  onSwitch(): void;
  /** The list already asked for when the vault was unlocked, if any, once. */
  takeFirstItems?(): Promise<ItemSummary[]> | null;
  prefs: Prefs;
  onPrefsChange(prefs: Prefs): void;
}

type Mode = 'view' | 'edit' | 'new';
const NO_FOLDER = '\u0000none';

type Prompt = {
  title: string;
  label: string;
  placeholder?: string;
  defaultValue?: string;
  confirmLabel: string;
  onSubmit(text: string): void;
};
type Confirm = { title: string; message: string; confirmLabel: string; danger: boolean; onConfirm(): void };

export function VaultScreen({
  profile,
  onLock,
  onSwitch,
  takeFirstItems,
  prefs,
  onPrefsChange,
}: VaultScreenProps) {
  const [filter, setFilter] = useState('all');
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [record, setRecord] = useState<ItemRecord | null>(null);
  const [mode, setMode] = useState<Mode>('view');
  const [selecting, setSelecting] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const [moving, setMoving] = useState(false);
  const [sidebarW, setSidebarW] = useState(() => storedWidth(SIDEBAR));
  const [listW, setListW] = useState(() => storedWidth(LIST));
  const [theme, setThemeState] = useState(currentTheme);
  // The version the update check offered when the screen opened.
  const [updateVersion, setUpdateVersion] = useState('');
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [notice, setNotice] = useState(disclosureDue);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  // The editor was opened from the duplicate logins: leaving it goes back
  // there.
  const fromDuplicates = useRef(false);

  // Only the answer to the latest get_item may fill the detail pane.
  const loading = useRef(0);

  const flash = useToast();
  const { items, meta, setMeta, loaded, alive, fail, reloadItems, reloadMeta } = useVaultData(
    flash,
    takeFirstItems,
  );

  // Once per opening; a failed check shows nothing.
  useEffect(() => {
    checkForUpdate().then(
      (offer) => alive.current && offer && setUpdateVersion(offer.version),
      () => {},
    );
  }, []);

  // Made once the list has been painted, or by a search typed before then:
  // at 10,000 items it costs the first paint several milliseconds.
  const searchIndex = useMemo(() => lazySearchIndex(items), [items]);
  useEffect(() => {
    const timer = setTimeout(searchIndex, 0);
    return () => clearTimeout(timer);
  }, [searchIndex]);
  const counts = useMemo(() => countItems(items), [items]);
  const liveItems = useMemo(() => items.filter((i) => !i.archived), [items]);
  const shown = useMemo(
    () => shownItems(items, searchIndex, filter, search),
    [items, searchIndex, filter, search],
  );
  const chosen = useMemo(() => new Set(selection), [selection]);
  const pane = detailPane(mode, record);

  const showDashboard = () => {
    loading.current++;
    setSelectedId(null);
    setRecord(null);
    setMode('view');
  };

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

  const offerDelete = (id: string) =>
    setConfirm({
      ...unreadableQuestion,
      danger: true,
      onConfirm: () => {
        setConfirm(null);
        commandClient.deleteItem(id).then(() => {
          void reloadItems();
          flash(T.deleted);
        }, fail);
      },
    });

  const pick = (id: string) => {
    fromDuplicates.current = false;
    if (!selecting) {
      void select(id).catch(() => {});
      return;
    }
    setSelection((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  };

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
    setDialog('duplicates');
    return true;
  };

  const editFromDuplicates = (id: string) => {
    fromDuplicates.current = true;
    setDialog(null);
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
      if (!backToDuplicates()) void select(id).catch(() => {});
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
    setConfirm({
      ...deleteLogins.question(1),
      confirmLabel: deleteLogins.confirm,
      danger: true,
      onConfirm: () => {
        setConfirm(null);
        commandClient.deleteItem(id).then(() => {
          void reloadItems();
          if (!backToDuplicates()) showDashboard();
          flash(T.deleted);
        }, fail);
      },
    });
  };

  // A secret leaves the clipboard 25 s later; the toast promises that only
  // when the program's clipboard took the copy, and so can take the clear.
  const copy = (label: string, value: string, secret: boolean) => {
    void (secret ? copySecret(value) : copyText(value)).then((native) =>
      flash(copiedToast(label, secret, native)),
    );
  };

  const generate = () => copy('Password', generatePassword(GENERATOR_DEFAULTS), true);

  const changeMeta = (next: Meta, done: string) =>
    commandClient.saveMeta(next).then(() => {
      if (!alive.current) return;
      setMeta(next);
      flash(done);
    }, fail);

  const addEntry = (list: 'members' | 'folders') => {
    const member = list === 'members';
    setPrompt({
      title: member ? T.addMemberTitle : T.addFolderTitle,
      label: member ? T.memberName : T.folderName,
      placeholder: member ? T.memberPlaceholder : T.folderPlaceholder,
      confirmLabel: T.add,
      onSubmit: (name) => {
        setPrompt(null);
        const entry = { id: crypto.randomUUID(), name };
        void changeMeta({ ...meta, [list]: [...meta[list], entry] }, member ? T.memberAdded : T.folderAdded);
      },
    });
  };

  const renameEntry = (entry: FolderEntry) =>
    setPrompt({
      title: T.renameTitle,
      label: T.newName,
      defaultValue: entry.name,
      confirmLabel: T.rename,
      onSubmit: (name) => {
        setPrompt(null);
        if (name === entry.name) return;
        const rename = (e: FolderEntry) => (e.id === entry.id ? { ...e, name } : e);
        void changeMeta({ members: meta.members.map(rename), folders: meta.folders.map(rename) }, T.renamed);
      },
    });

  const removeEntry = (entry: FolderEntry) => {
    const n = counts.folders.get(entry.id) ?? 0;
    const run = () =>
      commandClient.removeEntry(entry.id).then(() => {
        void reloadMeta();
        void reloadItems();
        if (alive.current) setFilter((f) => (f === entry.id ? 'all' : f));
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
    setConfirm({
      ...q,
      confirmLabel: T.remove,
      danger: true,
      onConfirm: () => {
        setConfirm(null);
        void run();
      },
    });
  };

  const endSelecting = () => {
    setSelecting(false);
    setSelection([]);
  };

  const move = (target: string) => {
    if (target === '' || selection.length === 0) return;
    const folder = target === NO_FOLDER ? '' : target;
    const name = folder === '' ? 'None' : (entryName(meta, folder) ?? 'None');
    setMoving(true);
    commandClient
      .moveItems(selection, folder)
      .then(
        (n) => {
          if (!alive.current) return;
          endSelecting();
          void reloadItems();
          flash(movedToast(n, name));
        },
        // The items stay selected, so the move can be tried again.
        fail,
      )
      .finally(() => alive.current && setMoving(false));
  };

  // What each entry of the profile menu does.
  const menuActions: Record<MenuEntry, () => void> = {
    'Switch account': onSwitch,
    Settings: () => setDialog('settings'),
    'Authenticator (2FA)': () => setDialog('authenticator'),
    'Pair phone & devices': () => setDialog('phone'),
    Import: () => setDialog('import'),
    'Help & report a problem': () => setDialog('help'),
    'Check for updates': () => setDialog('updates'),
    'Refer Quorvane for business': () => setDialog('referral'),
    'About Quorvane': () => setDialog('about'),
    [LOCK_APP]: onLock,
  };

  const toggleTheme = () => {
    const next: Theme = theme === 'dark' ? 'light' : 'dark';
    setTheme(next);
    setThemeState(next);
  };

  const allChosen = shown.length > 0 && selection.length === shown.length;

  return (
    <div class="vault">
      {updateVersion && (
        <div class="banner" role="status">
          <span>{updateBanner(updateVersion)}</span>
          <button type="button" class="btn btn-primary small" onClick={() => setDialog('updates')}>
            {T.updateNow}
          </button>
          <button type="button" class="icon-btn" aria-label={T.dismiss} onClick={() => setUpdateVersion('')}>
            <X size={16} />
          </button>
        </div>
      )}
      <header class="topbar">
        <div
          class="brand"
          role="button"
          tabIndex={0}
          title={T.dashboard}
          onClick={showDashboard}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              showDashboard();
            }
          }}
        >
          <Logo />
        </div>
        <span class="unlocked-mark">
          <Lock size={12} aria-hidden="true" />
          {T.unlocked}
        </span>
        <SearchField
          label={T.searchLabel}
          placeholder={T.searchPlaceholder}
          value={search}
          onSearch={setSearch}
        />
        <div class="topbar-end">
          <button
            type="button"
            class="icon-btn"
            aria-label={theme === 'dark' ? T.toLight : T.toDark}
            title={theme === 'dark' ? T.toLight : T.toDark}
            onClick={toggleTheme}
          >
            {theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
          </button>
          <button type="button" class="btn btn-ghost" onClick={() => setDialog('health')}>
            <HeartPulse size={16} aria-hidden="true" /> {T.passwordHealth}
          </button>
          <ProfileMenu name={profile.name} onChoose={(entry) => menuActions[entry]()} />
        </div>
      </header>

      <div class="columns" style={{ gridTemplateColumns: `${sidebarW}px 0 ${listW}px 0 minmax(0, 1fr)` }}>
        <Sidebar
          prefs={prefs}
          counts={counts}
          meta={meta}
          filter={filter}
          dashboardActive={record === null && mode === 'view'}
          onDashboard={showDashboard}
          onFilter={setFilter}
          onAdd={addEntry}
          onRename={renameEntry}
          onRemove={removeEntry}
        />
        <Divider column={SIDEBAR} label={T.resizeSidebar} width={sidebarW} onWidth={setSidebarW} />
        <section class="list-pane" aria-label={listTitle(filter, meta)}>
          <div class="list-head">
            <h2 class="list-title ellipsis">
              {listTitle(filter, meta)} · {shown.length}
            </h2>
            <div class="list-actions">
              {(selecting || shown.length > 0) && (
                <button
                  type="button"
                  class="btn btn-ghost small"
                  onClick={() => (selecting ? endSelecting() : setSelecting(true))}
                >
                  {selecting ? T.cancelSelection : T.selectMultiple}
                </button>
              )}
              <button type="button" class="btn btn-primary small" onClick={() => startNew('login')}>
                <Plus size={14} aria-hidden="true" /> {T.addItem}
              </button>
            </div>
          </div>
          {selecting && (
            <div class="bulk-bar">
              <button
                type="button"
                class="link"
                onClick={() => setSelection(allChosen ? [] : shown.map((i) => i.id))}
              >
                {allChosen ? T.clear : T.all}
              </button>
              <span class="bulk-count">
                {selection.length}
                {T.selected}
              </span>
              <select
                aria-label={T.moveTo}
                disabled={selection.length === 0 || moving}
                value=""
                onChange={(e) => {
                  const target = e.currentTarget.value;
                  e.currentTarget.value = '';
                  move(target);
                }}
              >
                <option value="">{moving ? T.moving : T.moveTo}</option>
                <option value={NO_FOLDER}>{T.unfile}</option>
                <EntryOptions meta={meta} />
              </select>
            </div>
          )}
          {shown.length === 0 ? (
            loaded && <p class="empty-list">{T.noItems}</p>
          ) : (
            <ItemList
              items={shown}
              selectedId={selectedId}
              selecting={selecting}
              chosen={chosen}
              onPick={pick}
            />
          )}
        </section>
        <Divider column={LIST} label={T.resizeList} width={listW} onWidth={setListW} />
        <main class="detail">
          {pane === 'new' || pane === 'edit' ? (
            <ItemEditor
              key={pane === 'new' ? 'new' : (selectedId ?? '')}
              initial={record as ItemRecord}
              isNew={pane === 'new'}
              meta={meta}
              onSave={save}
              onCancel={() => (pane === 'new' ? showDashboard() : backToDuplicates() || setMode('view'))}
              onDelete={pane === 'edit' ? remove : undefined}
              onArchive={pane === 'edit' ? archive : undefined}
            />
          ) : pane === 'view' ? (
            <ItemView
              // Each item's view starts masked, whatever the last one showed.
              key={selectedId ?? ''}
              record={record as ItemRecord}
              itemId={selectedId}
              onEdit={() => setMode('edit')}
              onArchive={archive}
              onCopy={copy}
              onChanged={() => selectedId && void select(selectedId).catch(() => {})}
              flash={flash}
            />
          ) : (
            // Only once the list has come: until then an empty vault's
            // invitation would stand there.
            loaded && (
              <Dashboard
                counts={counts}
                items={liveItems}
                onNew={startNew}
                onImport={() => setDialog('import')}
                onHealth={() => setDialog('health')}
                onGenerate={generate}
                onSelect={(id) => void select(id).catch(() => {})}
                onDuplicates={() => setDialog('duplicates')}
              />
            )
          )}
        </main>
      </div>

      <footer class="footer">{T.versionLine}</footer>

      <DialogHost
        dialog={dialog}
        onClose={() => setDialog(null)}
        flash={flash}
        prefs={prefs}
        onPrefsChange={onPrefsChange}
        onSettingsClosed={() => setThemeState(currentTheme())}
        onItemsChanged={() => void reloadItems()}
        onMetaChanged={() => void reloadMeta()}
        onSelect={(id) => void select(id).catch(() => {})}
        onEdit={editFromDuplicates}
      />
      {prompt && <PromptDialog {...prompt} onCancel={() => setPrompt(null)} />}
      {confirm && <ConfirmDialog {...confirm} onCancel={() => setConfirm(null)} />}
      {notice && (
        <DisclosureDialog
          onAck={() => {
            acknowledgeDisclosure();
            setNotice(false);
          }}
        />
      )}
    </div>
  );
}
