import { useEffect, useMemo, useState } from 'preact/hooks';
import type { ListOnItsWay } from '../../api/listInParts';
import type { ItemRecord, ItemSummary, ProfileInfo } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { PromptDialog } from '../../components/PromptDialog';
import { useToast } from '../../components/Toasts';
import type { Prefs } from '../../lib/appearance';
import { acknowledgeDisclosure, disclosureDue } from '../../lib/disclosure';
import { GENERATOR_DEFAULTS, generatePassword } from '../../lib/generator';
import { countItems, detailPane, lazySearchIndex, listTitle, shownItems } from '../../lib/vaultView';
import { DisclosureDialog } from '../Disclosure/DisclosureDialog';
import { ItemEditor } from '../Item/ItemEditor';
import { ItemView } from '../Item/ItemView';
import { Dashboard } from './Dashboard';
import { DialogHost, type Dialog } from './DialogHost';
import { Divider } from './Divider';
import { ListPane } from './ListPane';
import type { MenuEntry } from './ProfileMenu';
import { Sidebar } from './Sidebar';
import { TopBar, useTheme } from './TopBar';
import { UpdateBanner } from './UpdateBanner';
import { useBulkMove } from './useBulkMove';
import { useEntries } from './useEntries';
import { useItemPane } from './useItemPane';
import { useQuestions } from './useQuestions';
import { useVaultData } from './useVaultData';
import { LOCK_APP, T } from './texts';
import { LIST, SIDEBAR, storedWidth } from './widths';
import './vault.css';

export interface VaultScreenProps {
  profile: ProfileInfo;
  onLock(): void;
  onSwitch(): void;
  /** The list already asked for when the vault was unlocked, if any, once. */
  takeFirstItems?(): ListOnItsWay<ItemSummary> | null;
  prefs: Prefs;
  onPrefsChange(prefs: Prefs): void;
}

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
  const [sidebarW, setSidebarW] = useState(() => storedWidth(SIDEBAR));
  const [listW, setListW] = useState(() => storedWidth(LIST));
  const [notice, setNotice] = useState(disclosureDue);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const { prompt, ask, confirm, askFirst } = useQuestions();
  const theme = useTheme();

  const flash = useToast();
  const { items, meta, setMeta, loaded, alive, fail, reloadItems, reloadMeta } = useVaultData(
    flash,
    takeFirstItems,
  );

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

  const item = useItemPane({
    items,
    meta,
    filter,
    alive,
    flash,
    fail,
    reloadItems,
    openDialog: setDialog,
    askFirst,
  });
  const bulk = useBulkMove({ meta, alive, flash, fail, reloadItems });
  const entries = useEntries({
    meta,
    setMeta,
    folderCounts: loaded ? counts.folders : null,
    setFilter,
    alive,
    flash,
    fail,
    reloadItems,
    reloadMeta,
    ask,
    askFirst,
  });
  const pane = detailPane(item.mode, item.record);

  const pick = (id: string) => {
    item.leaveDuplicates();
    if (bulk.selecting) bulk.toggle(id);
    else item.open(id);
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

  return (
    <div class="vault">
      <UpdateBanner onUpdate={() => setDialog('updates')} />
      <TopBar
        profileName={profile.name}
        search={search}
        onSearch={setSearch}
        theme={theme.theme}
        onToggleTheme={theme.toggle}
        onDashboard={item.showDashboard}
        onHealth={() => setDialog('health')}
        onMenu={(entry) => menuActions[entry]()}
      />

      <div class="columns" style={{ gridTemplateColumns: `${sidebarW}px 0 ${listW}px 0 minmax(0, 1fr)` }}>
        <Sidebar
          prefs={prefs}
          counts={loaded ? counts : null}
          meta={meta}
          filter={filter}
          dashboardActive={item.record === null && item.mode === 'view'}
          onDashboard={item.showDashboard}
          onFilter={setFilter}
          onAdd={entries.add}
          onRename={entries.rename}
          onRemove={entries.remove}
        />
        <Divider column={SIDEBAR} label={T.resizeSidebar} width={sidebarW} onWidth={setSidebarW} />
        <ListPane
          title={listTitle(filter, meta)}
          shown={shown}
          loaded={loaded}
          selectedId={item.selectedId}
          bulk={bulk}
          meta={meta}
          onPick={pick}
          onAddItem={() => item.startNew('login')}
        />
        <Divider column={LIST} label={T.resizeList} width={listW} onWidth={setListW} />
        <main class="detail">
          {pane === 'new' || pane === 'edit' ? (
            <ItemEditor
              key={pane === 'new' ? 'new' : (item.selectedId ?? '')}
              initial={item.record as ItemRecord}
              isNew={pane === 'new'}
              meta={meta}
              onSave={item.save}
              onCancel={item.cancelEdit}
              onDelete={pane === 'edit' ? item.remove : undefined}
              onArchive={pane === 'edit' ? item.archive : undefined}
            />
          ) : pane === 'view' ? (
            <ItemView
              // Each item's view starts masked, whatever the last one showed.
              key={item.selectedId ?? ''}
              record={item.record as ItemRecord}
              itemId={item.selectedId}
              onEdit={item.edit}
              onArchive={item.archive}
              onCopy={item.copy}
              onChanged={() => item.selectedId && item.open(item.selectedId)}
              flash={flash}
            />
          ) : (
            // Only once the list has come: until then an empty vault's
            // invitation would stand there.
            loaded && (
              <Dashboard
                counts={counts}
                items={liveItems}
                onNew={item.startNew}
                onImport={() => setDialog('import')}
                onHealth={() => setDialog('health')}
                onGenerate={() => item.copy(T.generated, generatePassword(GENERATOR_DEFAULTS), true)}
                onSelect={item.open}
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
        onSettingsClosed={theme.refresh}
        onItemsChanged={() => void reloadItems()}
        onMetaChanged={() => void reloadMeta()}
        onSelect={item.open}
        onEdit={item.editFromDuplicates}
      />
      {prompt && <PromptDialog {...prompt} onCancel={() => ask(null)} />}
      {confirm && <ConfirmDialog {...confirm} onCancel={() => askFirst(null)} />}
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
