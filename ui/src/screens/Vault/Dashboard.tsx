import { useMemo } from 'preact/hooks';
import {
  CopyPlus,
  CreditCard,
  Download,
  HeartPulse,
  IdCard,
  KeyRound,
  Layers,
  Plus,
  WandSparkles,
} from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import type { ItemKind, ItemSummary } from '../../api/types';
import { displayTitle, subtitle } from '../../lib/items';
import { recentItems, type Counts } from '../../lib/vaultView';
import { KindIcon } from '../../components/KindIcon';
import { D, T } from './texts';

interface Props {
  counts: Counts;
  items: readonly ItemSummary[];
  onNew(kind: ItemKind): void;
  onImport(): void;
  onHealth(): void;
  onGenerate(): void;
  onSelect(id: string): void;
  onDuplicates(): void;
}

function Heading({ end }: { end: string }) {
  return (
    <h1 class="dash-heading">
      {D.emptyHeadingStart}
      <span class="accent-word">{T.vault}</span>
      {end}
    </h1>
  );
}

function Tile({ label, count, icon }: { label: string; count: number; icon: ComponentChildren }) {
  return (
    <div class="tile">
      <span class="tile-icon" aria-hidden="true">
        {icon}
      </span>
      <span class="tile-count">{count}</span>
      <span class="tile-label">{label}</span>
    </div>
  );
}

function ActionCard(p: {
  icon: ComponentChildren;
  title: string;
  text: string;
  checkLabel: string;
  onCheck(): void;
}) {
  return (
    <div class="card">
      <span class="card-icon" aria-hidden="true">
        {p.icon}
      </span>
      <div class="card-body">
        <h2>{p.title}</h2>
        <p class="muted">{p.text}</p>
      </div>
      <button type="button" class="btn" aria-label={p.checkLabel} onClick={p.onCheck}>
        {D.check}
      </button>
    </div>
  );
}

export function Dashboard(p: Props) {
  // Computed once per loaded list, not on every keystroke of the search.
  const recent = useMemo(() => recentItems(p.items), [p.items]);
  if (p.counts.all === 0) {
    return (
      <div class="dashboard empty">
        <Heading end={D.emptyHeadingEnd} />
        <p class="muted">{D.emptyText}</p>
        <div class="button-row">
          <button type="button" class="btn btn-primary" onClick={() => p.onNew('login')}>
            <Plus size={16} aria-hidden="true" /> {D.addFirst}
          </button>
          <button type="button" class="btn" onClick={p.onImport}>
            <Download size={16} aria-hidden="true" /> {D.import}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div class="dashboard">
      <Heading end={D.fullHeadingEnd} />
      <p class="muted">{D.fullText}</p>
      <div class="tiles">
        <Tile label={T.allItems} count={p.counts.all} icon={<Layers size={18} />} />
        <Tile label={D.logins} count={p.counts.kinds.login ?? 0} icon={<KeyRound size={18} />} />
        <Tile label={D.cards} count={p.counts.kinds.card ?? 0} icon={<CreditCard size={18} />} />
        <Tile label={D.identities} count={p.counts.kinds.identity ?? 0} icon={<IdCard size={18} />} />
      </div>
      <div class="cards">
        <ActionCard
          icon={<HeartPulse size={20} />}
          title={D.healthTitle}
          text={D.healthText}
          checkLabel={`${D.check} ${D.healthTitle}`}
          onCheck={p.onHealth}
        />
        <ActionCard
          icon={<CopyPlus size={20} />}
          title={D.dupTitle}
          text={D.dupText}
          checkLabel={`${D.check} duplicate logins`}
          onCheck={p.onDuplicates}
        />
      </div>
      <h2 class="dash-sub">{D.quickActions}</h2>
      <div class="button-row">
        <button type="button" class="btn" onClick={() => p.onNew('login')}>
          <KeyRound size={15} aria-hidden="true" /> {D.newLogin}
        </button>
        <button type="button" class="btn" onClick={() => p.onNew('card')}>
          <CreditCard size={15} aria-hidden="true" /> {D.newCard}
        </button>
        <button type="button" class="btn" onClick={p.onImport}>
          <Download size={15} aria-hidden="true" /> {D.import}
        </button>
        <button type="button" class="btn" onClick={p.onGenerate}>
          <WandSparkles size={15} aria-hidden="true" /> {D.generate}
        </button>
      </div>
      {recent.length > 0 && (
        <>
          <h2 class="dash-sub">{D.recent}</h2>
          <ul class="recent">
            {recent.map((item) => (
              <li key={item.id}>
                <button type="button" class="recent-item" onClick={() => p.onSelect(item.id)}>
                  <KindIcon kind={item.kind} />
                  <span class="row-text">
                    <span class="row-title ellipsis">{displayTitle(item.title)}</span>
                    <span class="row-sub ellipsis">{subtitle(item)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
