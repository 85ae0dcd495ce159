import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import { Archive, Folder, Layers, LayoutDashboard, Pencil, Plus, Star, Users, X } from 'lucide-preact';
import type { FolderEntry, Meta } from '../../api/types';
import { useRovingFocus } from '../../components/useRovingFocus';
import { ITEM_KINDS } from '../../lib/items';
import type { Counts } from '../../lib/vaultView';
import { KindIcon } from '../../components/KindIcon';
import { T } from './texts';

export interface SidebarPrefs {
  showFavorites: boolean;
  showFamily: boolean;
  showFolders: boolean;
  showCategories: boolean;
}

interface Props {
  prefs: SidebarPrefs;
  /** Null until the whole list has come: no count is shown before then. */
  counts: Counts | null;
  meta: Meta;
  filter: string;
  dashboardActive: boolean;
  onDashboard(): void;
  onFilter(filter: string): void;
  onAdd(list: 'members' | 'folders'): void;
  onRename(entry: FolderEntry): void;
  onRemove(entry: FolderEntry): void;
}

function Entry(props: {
  /** "active" for the view on show, "filter" for the list's filter under
   *  the dashboard. */
  mark?: 'active' | 'filter';
  count?: number;
  icon: ComponentChildren;
  label: string;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      class={`side-entry${props.mark ? ` is-${props.mark}` : ''}`}
      aria-current={props.mark === 'active' ? 'true' : undefined}
      onClick={props.onClick}
    >
      <span class="side-icon" aria-hidden="true">
        {props.icon}
      </span>
      <span class="side-label ellipsis" title={props.label}>
        {props.label}
      </span>
      {props.count !== undefined && <span class="side-count">{props.count}</span>}
    </button>
  );
}

// One Tab stop for the whole sidebar; Up and Down walk its entries and
// their tools.
export function Sidebar(p: Props) {
  const nav = useRef<HTMLElement>(null);
  useRovingFocus(nav);
  // Only the view on show is highlighted: over the dashboard the list's
  // filter keeps a quiet mark.
  const mark = (f: string) => (p.filter !== f ? undefined : p.dashboardActive ? 'filter' : 'active');
  const section = (
    list: 'members' | 'folders',
    heading: string,
    addLabel: string,
    icon: ComponentChildren,
  ) => (
    <section class="side-section" aria-label={heading}>
      <h3 class="side-heading">{heading}</h3>
      {p.meta[list].map((entry) => (
        <div class="side-editable" key={entry.id}>
          <Entry
            mark={mark(entry.id)}
            count={p.counts ? (p.counts.folders.get(entry.id) ?? 0) : undefined}
            icon={icon}
            label={entry.name}
            onClick={() => p.onFilter(entry.id)}
          />
          <span class="side-tools">
            <button
              type="button"
              class="icon-btn small"
              aria-label={`${T.rename} ${entry.name}`}
              title={T.rename}
              onClick={() => p.onRename(entry)}
            >
              <Pencil size={13} />
            </button>
            <button
              type="button"
              class="icon-btn small"
              aria-label={`${T.remove} ${entry.name}`}
              title={T.remove}
              // Whether the removal asks first depends on the entry's count,
              // known once the list is whole.
              disabled={p.counts === null}
              onClick={() => p.onRemove(entry)}
            >
              <X size={13} />
            </button>
          </span>
        </div>
      ))}
      <button type="button" class="side-add" onClick={() => p.onAdd(list)}>
        <Plus size={14} aria-hidden="true" /> {addLabel}
      </button>
    </section>
  );
  return (
    <nav class="sidebar" aria-label="Vault views" ref={nav}>
      <Entry
        mark={p.dashboardActive ? 'active' : undefined}
        icon={<LayoutDashboard size={16} />}
        label={T.dashboard}
        onClick={p.onDashboard}
      />
      <section class="side-section" aria-label={T.vault}>
        <h3 class="side-heading">{T.vault}</h3>
        <Entry
          mark={mark('all')}
          count={p.counts?.all}
          icon={<Layers size={16} />}
          label={T.allItems}
          onClick={() => p.onFilter('all')}
        />
        {p.prefs.showFavorites && (
          <Entry
            mark={mark('fav')}
            count={p.counts?.fav}
            icon={<Star size={16} />}
            label={T.favorites}
            onClick={() => p.onFilter('fav')}
          />
        )}
        <Entry
          mark={mark('archived')}
          count={p.counts?.archived}
          icon={<Archive size={16} />}
          label={T.archive}
          onClick={() => p.onFilter('archived')}
        />
      </section>
      {p.prefs.showFamily && section('members', T.family, T.addMember, <Users size={16} />)}
      {p.prefs.showFolders && section('folders', T.folders, T.addFolder, <Folder size={16} />)}
      {p.prefs.showCategories && (
        <section class="side-section" aria-label={T.categories}>
          <h3 class="side-heading">{T.categories}</h3>
          {ITEM_KINDS.map((k) => (
            <Entry
              key={k.key}
              mark={mark(k.key)}
              count={p.counts?.kinds[k.key]}
              icon={<KindIcon kind={k.key} size={15} />}
              label={k.plural}
              onClick={() => p.onFilter(k.key)}
            />
          ))}
        </section>
      )}
    </nav>
  );
}
