import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Check } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import type { ItemRecord, Meta } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { Modal } from '../../components/Modal';
import { SearchField } from '../../components/SearchField';
import { useWindow } from '../../components/useWindow';
import {
  REVIEW_KINDS,
  assignShown,
  includedRecords,
  kindCounts,
  reviewEdited,
  reviewKindLabel,
  searchText,
  selectedCount,
  setIncluded,
  shownRows,
  targetName,
  toRows,
  type KindFilter,
} from '../../lib/importReview';
import { TargetOptions } from './TargetOptions';
import { R } from './texts';

export const REVIEW_ROW_HEIGHT = 52;

export interface ImportReviewDialogProps {
  items: ItemRecord[];
  onCancel(): void;
  onImported(count: number): void;
}

export function ImportReviewDialog({ items, onCancel, onImported }: ImportReviewDialogProps) {
  const [rows, setRows] = useState(() => toRows(items));
  const [meta, setMeta] = useState<Meta>({ members: [], folders: [] });
  const [search, setSearch] = useState('');
  const [kind, setKind] = useState<KindFilter>('all');
  const [target, setTarget] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [asking, setAsking] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    // Without the organisation the target lists offer "None" only.
    commandClient.getMeta().then(
      (m) => alive.current && setMeta(m),
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  // Titles, usernames and addresses do not change in the review.
  const texts = useMemo(() => items.map(searchText), [items]);
  const shown = useMemo(() => shownRows(rows, texts, kind, search), [rows, texts, kind, search]);
  const counts = useMemo(() => kindCounts(rows), [rows]);
  const selected = useMemo(() => selectedCount(rows), [rows]);
  const win = useWindow(shown.length, REVIEW_ROW_HEIGHT);

  // Escape, the backdrop and the close button ask before they throw away
  // what the user did here; "Cancel" in the foot says what it does.
  const dismiss = () => {
    if (busy) return;
    if (reviewEdited(rows, items)) setAsking(true);
    else onCancel();
  };

  const setRow = (i: number, change: (r: (typeof rows)[number]) => (typeof rows)[number]) =>
    setRows((all) => {
      const next = all.slice();
      next[i] = change(next[i]);
      return next;
    });

  const runImport = () => {
    setError('');
    const chosen = includedRecords(rows);
    if (chosen.length === 0) {
      setError(R.selectOne);
      return;
    }
    setBusy(true);
    commandClient.commitImport(chosen).then(
      (n) => {
        if (alive.current) onImported(n);
      },
      (e: unknown) => {
        if (!alive.current) return;
        setError(typeof e === 'string' ? e : e instanceof Error && e.message ? e.message : R.importFailed);
        setBusy(false);
      },
    );
  };

  const list = [];
  for (let s = win.first; s < win.last; s++) {
    const i = shown[s];
    const { record, include } = rows[i];
    const title = record.title || R.untitled;
    list.push(
      <li key={i} class="review-row" style={{ top: `${s * REVIEW_ROW_HEIGHT}px` }}>
        <input
          type="checkbox"
          aria-label={R.include(title)}
          checked={include}
          onChange={(e) => {
            const on = e.currentTarget.checked;
            setRow(i, (r) => ({ ...r, include: on }));
          }}
        />
        <span class={`kind-tag kind-${record.kind}`}>{reviewKindLabel(record.kind)}</span>
        <span class="review-text">
          <span class="review-title ellipsis">{title}</span>
          <span class="review-sub ellipsis">{record.username || record.url}</span>
        </span>
        <select
          class="review-target"
          aria-label={R.assign(title)}
          value={record.folder}
          onChange={(e) => {
            const folder = e.currentTarget.value;
            setRow(i, (r) => ({ ...r, record: { ...r.record, folder } }));
          }}
        >
          <TargetOptions meta={meta} />
        </select>
      </li>,
    );
  }

  return (
    <>
      <Modal
        label={R.label}
        title={R.title(rows.length)}
        onDismiss={dismiss}
        width={860}
        class="review"
        backdropClass="still"
        foot={
          <>
            <span class="review-count">
              {R.selected(selected, rows.length)}
              {target !== '' && (
                <>
                  {R.defaultTarget}
                  <strong>{targetName(meta, target) || R.none}</strong>
                </>
              )}
            </span>
            <button type="button" class="btn" onClick={onCancel} disabled={busy}>
              {R.cancel}
            </button>
            <button
              type="button"
              class="btn btn-primary"
              disabled={busy || selected === 0}
              onClick={runImport}
            >
              {busy ? (
                R.importing
              ) : (
                <>
                  <Check size={15} aria-hidden="true" /> {R.importN(selected)}
                </>
              )}
            </button>
          </>
        }
      >
        <p class="muted review-intro">{R.intro}</p>
        <div class="review-filters">
          <SearchField
            class="review-search"
            label={R.searchLabel}
            placeholder={R.search}
            value={search}
            onSearch={setSearch}
            autofocus
          />
          <select
            class="review-kind"
            aria-label={R.kindLabel}
            value={kind}
            onChange={(e) => setKind(e.currentTarget.value as KindFilter)}
          >
            <option value="all">{R.all(counts.all)}</option>
            {REVIEW_KINDS.map((k) => (
              <option key={k.key} value={k.key}>
                {`${k.label} (${counts[k.key]})`}
              </option>
            ))}
          </select>
        </div>
        <div class="review-bulk">
          <button type="button" class="btn small" onClick={() => setRows((r) => setIncluded(r, shown, true))}>
            {R.checkShown}
          </button>
          <button
            type="button"
            class="btn small"
            onClick={() => setRows((r) => setIncluded(r, shown, false))}
          >
            {R.uncheckShown}
          </button>
          <span class="spacer" />
          <select
            class="review-target"
            aria-label={R.assignShownTo}
            value={target}
            onChange={(e) => setTarget(e.currentTarget.value)}
          >
            <TargetOptions meta={meta} />
          </select>
          <button
            type="button"
            class="btn btn-primary small"
            onClick={() => setRows((r) => assignShown(r, shown, target))}
          >
            {R.assignShown(shown.length)}
          </button>
        </div>
        {shown.length === 0 ? (
          <p class="review-empty muted">{R.noMatch}</p>
        ) : (
          <div class="review-scroll" ref={win.ref} onScroll={win.onScroll}>
            <ul class="review-rows" style={{ height: `${win.height}px` }} aria-label={R.label}>
              {list}
            </ul>
          </div>
        )}
        <p class="review-note muted">
          {R.noteStart}
          <strong>{R.noteImport}</strong>
          {R.noteMiddle}
          <strong>{R.noteCancel}</strong>
          {R.noteEnd}
        </p>
        <p class="error-line" role="alert">
          {error}
        </p>
      </Modal>
      {asking && (
        <ConfirmDialog
          title={R.discardTitle}
          message={R.discardMessage}
          confirmLabel={R.discard}
          cancelLabel={R.keepReviewing}
          danger
          onConfirm={onCancel}
          onCancel={() => setAsking(false)}
        />
      )}
    </>
  );
}
