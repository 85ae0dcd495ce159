import { useEffect, useRef, useState } from 'preact/hooks';
import {
  Archive,
  ArchiveRestore,
  Eye,
  EyeOff,
  Lock,
  Plus,
  RefreshCw,
  SlidersHorizontal,
  Sparkles,
  Trash2,
  X,
} from 'lucide-preact';
import type { CustomField, ItemKind, ItemRecord, Meta } from '../../api/types';
import { ITEM_KINDS } from '../../lib/items';
import { EntryOptions } from '../../components/EntryOptions';
import { E } from './texts';
import { GENERATOR_DEFAULTS, generatePassword, type GeneratorOptions } from '../../lib/generator';
import { passwordScore, strengthColor } from '../../lib/strength';

interface Props {
  initial: ItemRecord;
  isNew: boolean;
  meta: Meta;
  onSave(record: ItemRecord): void;
  onCancel(): void;
  onDelete?(): void;
  onArchive?(archived: boolean): void;
}

const OPTION_LABELS: [keyof Omit<GeneratorOptions, 'length'>, string][] = [
  ['upper', E.upper],
  ['lower', E.lower],
  ['digits', E.digits],
  ['symbols', E.symbols],
  ['avoidAmbiguous', E.avoidAmbiguous],
];

// Edits a copy of the record and hands the whole of it back; fields a kind
// does not offer keep their values and are saved with the record.
export function ItemEditor({ initial, isNew, meta, onSave, onCancel, onDelete, onArchive }: Props) {
  const [draft, setDraft] = useState<ItemRecord>(() => ({
    ...initial,
    custom: initial.custom.map((f) => ({ ...f })),
  }));
  const [reveal, setReveal] = useState(false);
  const [panel, setPanel] = useState(false);
  const [options, setOptions] = useState<GeneratorOptions>(GENERATOR_DEFAULTS);
  const [suggestion, setSuggestion] = useState(() => generatePassword(GENERATOR_DEFAULTS));
  const title = useRef<HTMLInputElement>(null);

  useEffect(() => title.current?.focus(), []);

  const set = <K extends keyof ItemRecord>(key: K, value: ItemRecord[K]) =>
    setDraft((d) => ({ ...d, [key]: value }));
  const setField = (i: number, change: Partial<CustomField>) =>
    setDraft((d) => ({ ...d, custom: d.custom.map((f, j) => (j === i ? { ...f, ...change } : f)) }));
  const setOption = (change: Partial<GeneratorOptions>) => {
    const next = { ...options, ...change };
    setOptions(next);
    set('password', generatePassword(next));
  };

  const isCard = draft.kind === 'card';
  const score = passwordScore(draft.password);
  const input = (e: Event) => (e.currentTarget as HTMLInputElement).value;

  return (
    <form
      class="item-editor"
      onSubmit={(e) => {
        e.preventDefault();
        if (draft.title.trim() !== '') onSave(draft);
      }}
    >
      <header class="editor-head">
        <h1>{isNew ? E.newItem : E.editItem}</h1>
        <div class="button-row">
          <button type="button" class="btn" onClick={onCancel}>
            {E.cancel}
          </button>
          <button type="submit" class="btn btn-primary" disabled={draft.title.trim() === ''}>
            {E.save}
          </button>
        </div>
      </header>

      <div class="form-grid">
        <label class="field">
          <span>{E.type}</span>
          <select
            value={draft.kind}
            onChange={(e) => set('kind', (e.currentTarget as HTMLSelectElement).value as ItemKind)}
          >
            {ITEM_KINDS.map((k) => (
              <option key={k.key} value={k.key}>
                {k.label}
              </option>
            ))}
          </select>
        </label>
        <label class="field wide">
          <span>{E.title}</span>
          <input
            ref={title}
            value={draft.title}
            placeholder={E.titlePlaceholder}
            onInput={(e) => set('title', input(e))}
          />
        </label>
        <label class="field">
          <span>{E.folder}</span>
          <select
            value={draft.folder}
            onChange={(e) => set('folder', (e.currentTarget as HTMLSelectElement).value)}
          >
            <option value="">{E.none}</option>
            <EntryOptions meta={meta} />
          </select>
        </label>

        {draft.kind !== 'note' && (
          <>
            <label class="field wide">
              <span>{isCard ? E.cardholder : E.username}</span>
              <input value={draft.username} autocomplete="off" onInput={(e) => set('username', input(e))} />
            </label>
            <div class="field wide">
              <label for="item-password">{E.password}</label>
              <div class="input-row">
                <input
                  id="item-password"
                  class="mono"
                  type={reveal ? 'text' : 'password'}
                  value={draft.password}
                  autocomplete="off"
                  spellcheck={false}
                  onInput={(e) => set('password', input(e))}
                />
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={reveal ? E.hide : E.show}
                  title={reveal ? E.hide : E.show}
                  onClick={() => setReveal(!reveal)}
                >
                  {reveal ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={E.regenerate}
                  title={E.regenerate}
                  onClick={() => set('password', generatePassword(options))}
                >
                  <RefreshCw size={16} />
                </button>
                <button
                  type="button"
                  class={`icon-btn${panel ? ' is-on' : ''}`}
                  aria-label={E.generatorOptions}
                  aria-expanded={panel}
                  title={E.generatorOptions}
                  onClick={() => setPanel(!panel)}
                >
                  <SlidersHorizontal size={16} />
                </button>
              </div>
              {draft.password !== '' && (
                <div class="strength" aria-hidden="true">
                  <div
                    class="strength-fill"
                    style={{ width: `${(score / 4) * 100}%`, background: strengthColor(score) }}
                  />
                </div>
              )}
              {draft.password === '' && draft.username.trim() !== '' && (
                <div class="suggestion" role="group" aria-label={E.suggested}>
                  <div class="suggestion-head">
                    <Sparkles size={14} aria-hidden="true" /> {E.suggested}
                  </div>
                  <div class="mono suggestion-text">{suggestion}</div>
                  <div class="button-row">
                    <button
                      type="button"
                      class="btn small"
                      onClick={() => setSuggestion(generatePassword(options))}
                    >
                      {E.newSuggestion}
                    </button>
                    <button
                      type="button"
                      class="btn btn-primary small"
                      onClick={() => set('password', suggestion)}
                    >
                      {E.use}
                    </button>
                  </div>
                </div>
              )}
              {panel && (
                <div class="generator">
                  <div class="gen-length">
                    <span>{E.length}</span>
                    <input
                      type="range"
                      min={8}
                      max={64}
                      aria-label={E.passwordLength}
                      value={options.length}
                      onInput={(e) => setOption({ length: Number(input(e)) })}
                    />
                    <span class="gen-number">{options.length}</span>
                  </div>
                  <div class="gen-options">
                    {OPTION_LABELS.map(([key, label]) => (
                      <label key={key} class="check">
                        <input
                          type="checkbox"
                          checked={options[key]}
                          onChange={(e) =>
                            setOption({ [key]: (e.currentTarget as HTMLInputElement).checked })
                          }
                        />
                        {label}
                      </label>
                    ))}
                  </div>
                </div>
              )}
            </div>
            <label class="field wide">
              <span>{E.totp}</span>
              <input
                class="mono"
                value={draft.totp}
                placeholder={E.optional}
                autocomplete="off"
                spellcheck={false}
                onInput={(e) => set('totp', input(e))}
              />
            </label>
            {draft.kind === 'login' && (
              <label class="field wide">
                <span>{E.website}</span>
                <input
                  value={draft.url}
                  placeholder={E.websitePlaceholder}
                  autocomplete="off"
                  spellcheck={false}
                  onInput={(e) => set('url', input(e))}
                />
              </label>
            )}
          </>
        )}

        <label class="field wide">
          <span>{E.notes}</span>
          <textarea
            rows={draft.kind === 'note' ? 8 : 3}
            value={draft.notes}
            onInput={(e) => set('notes', (e.currentTarget as HTMLTextAreaElement).value)}
          />
        </label>

        <div class="field wide">
          <div class="custom-head">
            <span>{E.customFields}</span>
            <button
              type="button"
              class="btn small"
              onClick={() => set('custom', [...draft.custom, { label: '', value: '', secret: false }])}
            >
              <Plus size={14} aria-hidden="true" /> {E.addField}
            </button>
          </div>
          {draft.custom.map((f, i) => (
            <div class="custom-row" key={i}>
              <input
                placeholder={E.label}
                aria-label={`Custom field ${i + 1} name`}
                value={f.label}
                onInput={(e) => setField(i, { label: input(e) })}
              />
              <input
                placeholder={E.value}
                aria-label={`Custom field ${i + 1} value`}
                type={f.secret ? 'password' : 'text'}
                autocomplete="off"
                value={f.value}
                onInput={(e) => setField(i, { value: input(e) })}
              />
              <button
                type="button"
                class={`icon-btn${f.secret ? ' is-on' : ''}`}
                aria-label={E.toggleSecret}
                aria-pressed={f.secret}
                title={E.toggleSecret}
                onClick={() => setField(i, { secret: !f.secret })}
              >
                <Lock size={15} />
              </button>
              <button
                type="button"
                class="icon-btn"
                aria-label={E.removeField}
                title={E.removeField}
                onClick={() =>
                  set(
                    'custom',
                    draft.custom.filter((_, j) => j !== i),
                  )
                }
              >
                <X size={15} />
              </button>
            </div>
          ))}
        </div>

        <label class="check wide">
          <input
            type="checkbox"
            checked={draft.favorite}
            onChange={(e) => set('favorite', (e.currentTarget as HTMLInputElement).checked)}
          />
          {E.favorite}
        </label>

        {!isNew && (onArchive || onDelete) && (
          <div class="danger-zone wide">
            {onArchive && (
              <button type="button" class="btn" onClick={() => onArchive(!draft.archived)}>
                {draft.archived ? (
                  <ArchiveRestore size={15} aria-hidden="true" />
                ) : (
                  <Archive size={15} aria-hidden="true" />
                )}
                {draft.archived ? E.restoreFromArchive : E.archive}
              </button>
            )}
            {onDelete && (
              <button type="button" class="btn btn-danger-soft" onClick={onDelete}>
                <Trash2 size={15} aria-hidden="true" /> {E.deleteItem}
              </button>
            )}
          </div>
        )}
      </div>
    </form>
  );
}
