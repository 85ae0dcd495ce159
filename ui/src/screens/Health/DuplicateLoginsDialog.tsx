import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  Archive,
  ChevronDown,
  ChevronRight,
  CircleCheck,
  Copy,
  Eye,
  EyeOff,
  SquarePen,
  Trash2,
  TriangleAlert,
} from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import type { DuplicateEntry, DuplicateGroup, ItemRecord } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { CheckFailed } from '../../components/CheckFailed';
import { Modal } from '../../components/Modal';
import { useAnswer } from '../../components/useAnswer';
import { copySecret, copyText } from '../../lib/clipboard';
import { allIds, olderCopies, passwordMask, runInTurn, selectAllState } from '../../lib/duplicates';
import { errorText } from '../../lib/errors';
import { common, deleteLogins } from '../../texts';
import { DL, archivedToast, copied, deletedToast, groupedHint, introText, stoppedLine } from './texts';
import './health.css';

export interface DuplicateLoginsDialogProps {
  onClose(): void;
  onEdit(id: string): void;
  onChanged(): void;
  flash(text: string): void;
}

const day = (s: number) => new Date(s * 1000).toLocaleDateString();
const moment = (s: number) => (s > 0 ? new Date(s * 1000).toLocaleString() : DL.dash);

export function DuplicateLoginsDialog({ onClose, onEdit, onChanged, flash }: DuplicateLoginsDialogProps) {
  const [selected, setSelected] = useState<string[]>([]);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [details, setDetails] = useState<ReadonlyMap<string, ItemRecord>>(new Map());
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [pendingDelete, setPendingDelete] = useState<string[] | null>(null);
  const [stopped, setStopped] = useState('');
  const asked = useRef(new Set<string>());
  // A failed search says so and offers another try: an empty answer would
  // tell the user there is nothing to clean up.
  const { answer: found, reload, alive } = useAnswer(commandClient.findDuplicates, DL.failed);
  // After a change the old groups stay until the new ones come.
  const load = () => reload(true);

  const groups = found && 'value' in found ? found.value : [];
  const ids = useMemo(() => allIds(groups), [groups]);
  const chosen = useMemo(() => new Set(selected), [selected]);
  const S = selected.length;
  const N = ids.length;
  const all = selectAllState(S, N);

  const toggle = (id: string) =>
    setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const expand = (id: string) => {
    const opening = !expanded.has(id);
    setExpanded((e) => {
      const next = new Set(e);
      if (opening) next.add(id);
      else next.delete(id);
      return next;
    });
    if (opening && !details.has(id) && !asked.current.has(id)) {
      asked.current.add(id);
      commandClient.getItem(id).then(
        (rec) => alive.current && setDetails((d) => new Map(d).set(id, rec)),
        // The row keeps "…" for the password and the finder's username.
        () => asked.current.delete(id),
      );
    }
  };

  const reveal = (id: string) =>
    setRevealed((r) => {
      const next = new Set(r);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const copyUsername = (value: string) => void copyText(value).then(() => flash(copied(DL.username, false)));
  // A password leaves the clipboard 25 s later, as everywhere else.
  const copyPassword = (value: string) =>
    void copySecret(value).then((native) => flash(copied(DL.password, native)));

  const afterChange = () => {
    onChanged();
    load();
  };

  // Runs one command per id in turn. A failure stops the loop: what was
  // done is counted, the failure's text is shown and the ids not done stay
  // selected for another try.
  const bulk = async (
    list: string[],
    step: (id: string) => Promise<unknown>,
    verb: 'Archived' | 'Deleted',
    toast: (n: number) => string,
  ) => {
    setBusy(true);
    setStopped('');
    const outcome = await runInTurn(list, step);
    if (!alive.current) return;
    const done = new Set(outcome.done);
    if (outcome.failed) {
      setStopped(
        stoppedLine(verb, done.size, list.length, errorText(outcome.failed.error, common.actionFailed)),
      );
      setSelected((s) => s.filter((id) => !done.has(id)));
    } else {
      flash(toast(list.length));
      setSelected((s) => s.filter((id) => !done.has(id)));
    }
    setBusy(false);
    afterChange();
  };

  const archiveSelected = () =>
    bulk(selected.slice(), (id) => commandClient.setArchived(id, true), 'Archived', archivedToast);

  const archiveOne = async (id: string) => {
    setBusy(true);
    setStopped('');
    try {
      await commandClient.setArchived(id, true);
      if (!alive.current) return;
      flash(DL.archivedOne);
      setSelected((s) => s.filter((x) => x !== id));
    } catch (e) {
      if (alive.current) setStopped(errorText(e, common.actionFailed));
    }
    if (!alive.current) return;
    setBusy(false);
    afterChange();
  };

  const confirmDelete = () => {
    const list = pendingDelete;
    if (!list || busy) return;
    void bulk(list, (id) => commandClient.deleteItem(id), 'Deleted', deletedToast).then(
      () => alive.current && setPendingDelete(null),
    );
  };

  const question = pendingDelete && deleteLogins.question(pendingDelete.length);

  return (
    <>
      <Modal label={DL.title} onDismiss={onClose} width={760} class="dupes">
        {found === null ? (
          <p class="loading-line">{DL.checking}</p>
        ) : 'error' in found ? (
          <CheckFailed text={found.error} retry={DL.tryAgain} onRetry={() => reload()} />
        ) : groups.length === 0 ? (
          <p class="health-clear">
            <CircleCheck size={16} aria-hidden="true" />
            {DL.none}
          </p>
        ) : (
          <>
            <Intro groups={groups.length} entries={N} />
            <div class="dupes-tools">
              <SelectAll state={all} onChange={() => setSelected(all === 'all' ? [] : ids)} />
              <button
                type="button"
                class="link"
                title={DL.keepNewestTip}
                onClick={() => setSelected(olderCopies(groups))}
              >
                {DL.keepNewest}
              </button>
            </div>
            {groups.map((g) => (
              <section class="dupe-group" key={g.key} aria-label={g.domain}>
                <header class="dupe-head">
                  <span class="dupe-domain">{g.domain}</span>
                  <span class="muted">{DL.logins(g.items.length)}</span>
                  {g.passwords_differ && (
                    <span class="dupe-differ" title={DL.differTip}>
                      <TriangleAlert size={13} aria-hidden="true" />
                      {DL.differ}
                    </span>
                  )}
                </header>
                {g.items.map((entry, i) => (
                  <Entry
                    key={entry.id}
                    entry={entry}
                    group={g}
                    newest={i === 0}
                    selected={chosen.has(entry.id)}
                    expanded={expanded.has(entry.id)}
                    record={details.get(entry.id)}
                    revealed={revealed.has(entry.id)}
                    busy={busy}
                    onToggle={() => toggle(entry.id)}
                    onExpand={() => expand(entry.id)}
                    onReveal={() => reveal(entry.id)}
                    onEdit={() => onEdit(entry.id)}
                    onCopyUsername={copyUsername}
                    onCopyPassword={copyPassword}
                    onArchive={() => void archiveOne(entry.id)}
                    onDelete={() => setPendingDelete([entry.id])}
                  />
                ))}
              </section>
            ))}
          </>
        )}
        {groups.length > 0 && (
          <div class="dupes-bar">
            <span class="dupes-count">{S > 0 ? DL.selected(S, N) : DL.tick}</span>
            <span class="spacer" />
            <button
              type="button"
              class="btn"
              disabled={busy || S === 0}
              onClick={() => void archiveSelected()}
            >
              <Archive size={15} aria-hidden="true" />
              {DL.archive}
              {S > 0 && ` (${S})`}
            </button>
            <button
              type="button"
              class="btn btn-danger"
              disabled={busy || S === 0}
              onClick={() => setPendingDelete(selected.slice())}
            >
              <Trash2 size={15} aria-hidden="true" />
              {DL.delete}
              {S > 0 && ` (${S})`}
            </button>
            {S > 0 ? (
              <button type="button" class="btn btn-ghost" onClick={() => setSelected([])}>
                {DL.cancel}
              </button>
            ) : (
              <button type="button" class="btn btn-ghost" onClick={onClose}>
                {DL.close}
              </button>
            )}
          </div>
        )}
        {stopped && (
          <p class="error-line" role="alert">
            {stopped}
          </p>
        )}
      </Modal>
      {question && (
        <ConfirmDialog
          title={question.title}
          message={question.message}
          confirmLabel={deleteLogins.confirm}
          danger
          onConfirm={confirmDelete}
          onCancel={() => !busy && setPendingDelete(null)}
        />
      )}
    </>
  );
}

function Intro({ groups, entries }: { groups: number; entries: number }) {
  const t = introText(groups, entries);
  return (
    <p class="dupes-intro muted">
      {t.start}
      <strong>{t.archive}</strong>
      {t.or}
      <strong>{t.del}</strong>
      {t.middle}
      <strong>{t.different}</strong>
      {t.end}
    </p>
  );
}

function SelectAll({ state, onChange }: { state: 'none' | 'some' | 'all'; onChange(): void }) {
  const box = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.indeterminate = state === 'some';
  }, [state]);
  return (
    <label class="check-label">
      <input ref={box} type="checkbox" checked={state === 'all'} onChange={onChange} />
      <span>{DL.selectAll}</span>
    </label>
  );
}

interface EntryProps {
  entry: DuplicateEntry;
  group: DuplicateGroup;
  newest: boolean;
  selected: boolean;
  expanded: boolean;
  record: ItemRecord | undefined;
  revealed: boolean;
  busy: boolean;
  onToggle(): void;
  onExpand(): void;
  onReveal(): void;
  onEdit(): void;
  onCopyUsername(value: string): void;
  onCopyPassword(value: string): void;
  onArchive(): void;
  onDelete(): void;
}

function Entry(p: EntryProps) {
  const { entry, record } = p;
  const name = entry.title || entry.url || DL.loginLower;
  const sub = [entry.username || DL.noUsername];
  if (entry.url) sub.push(entry.url);
  if (entry.updated_at > 0) sub.push(day(entry.updated_at));
  const username = record?.username || entry.username;
  const hint = groupedHint(p.group.items.length);
  return (
    <div class={`dupe-entry${p.selected ? ' is-selected' : ''}`}>
      <div class="dupe-row">
        <input type="checkbox" aria-label={DL.select(name)} checked={p.selected} onChange={p.onToggle} />
        <span class="dupe-text" onClick={p.onToggle}>
          <span class="dupe-title">
            <span class="ellipsis">{entry.title || entry.url || DL.login}</span>
            {p.newest && <span class="newest-tag">{DL.newest}</span>}
          </span>
          <span class="dupe-sub ellipsis">{sub.join(' · ')}</span>
        </span>
        <button
          type="button"
          class="icon-btn"
          title={p.expanded ? DL.hideDetails : DL.viewDetails}
          aria-label={DL.viewDetails}
          aria-expanded={p.expanded}
          onClick={p.onExpand}
        >
          {p.expanded ? <ChevronDown size={17} /> : <ChevronRight size={17} />}
        </button>
        <button
          type="button"
          class="icon-btn"
          title={DL.openInEditor}
          aria-label={DL.openInEditor}
          onClick={p.onEdit}
        >
          <SquarePen size={16} />
        </button>
      </div>
      {p.expanded && (
        <div class="dupe-details">
          <p class="muted dupe-hint">
            {hint.start}
            <strong>{p.group.domain}</strong>
            {hint.end}
          </p>
          <dl class="dupe-fields">
            <dt>{DL.website}</dt>
            <dd class="ellipsis">{entry.url || DL.dash}</dd>
            <dt>{DL.username}</dt>
            <dd>
              <span class="ellipsis">{username || DL.dash}</span>
              {username && (
                <button
                  type="button"
                  class="icon-btn small"
                  title={DL.copyUsername}
                  aria-label={DL.copyUsername}
                  onClick={() => p.onCopyUsername(username)}
                >
                  <Copy size={14} />
                </button>
              )}
            </dd>
            <dt>{DL.password}</dt>
            <dd>
              {!record ? (
                DL.pending
              ) : !record.password ? (
                DL.dash
              ) : (
                <>
                  <span class="mono ellipsis">
                    {p.revealed ? record.password : passwordMask(record.password.length)}
                  </span>
                  <button
                    type="button"
                    class="icon-btn small"
                    title={p.revealed ? DL.hide : DL.reveal}
                    aria-label={DL.revealPassword}
                    aria-pressed={p.revealed}
                    onClick={p.onReveal}
                  >
                    {p.revealed ? <EyeOff size={14} /> : <Eye size={14} />}
                  </button>
                  <button
                    type="button"
                    class="icon-btn small"
                    title={DL.copyPassword}
                    aria-label={DL.copyPassword}
                    onClick={() => p.onCopyPassword(record.password)}
                  >
                    <Copy size={14} />
                  </button>
                </>
              )}
            </dd>
            {record?.notes && (
              <>
                <dt>{DL.notes}</dt>
                <dd class="pre">{record.notes}</dd>
              </>
            )}
            <dt>{DL.updated}</dt>
            <dd>{moment(entry.updated_at)}</dd>
          </dl>
          <div class="dupe-actions">
            <button type="button" class="btn small" disabled={p.busy} onClick={p.onArchive}>
              <Archive size={14} aria-hidden="true" />
              {DL.archiveThis}
            </button>
            <button type="button" class="btn btn-danger small" disabled={p.busy} onClick={p.onDelete}>
              <Trash2 size={14} aria-hidden="true" />
              {DL.deleteThis}
            </button>
            <button type="button" class="btn small" disabled={p.busy} onClick={p.onEdit}>
              <SquarePen size={14} aria-hidden="true" />
              {DL.edit}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
