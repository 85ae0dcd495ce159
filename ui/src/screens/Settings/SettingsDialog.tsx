import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Check, ExternalLink, Puzzle } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import { Modal } from '../../components/Modal';
import {
  ACCENTS,
  currentTheme,
  saveAccent,
  setTheme,
  storedAccent,
  type Prefs,
  type Theme,
} from '../../lib/appearance';
import { PRODUCT_PAGE } from '../../texts';
import { S } from './texts';
import './settings.css';

/** The one auto-lock period offered, in minutes. */
export const AUTO_LOCK_MIN = 15;

export interface SettingsDialogProps {
  prefs: Prefs;
  /** Stores and applies the edited preferences (the root does both). */
  onChange(prefs: Prefs): void;
  onClose(): void;
}

type Flag = 'showFavorites' | 'showFamily' | 'showFolders' | 'showCategories';
const SIDEBAR_FLAGS: [Flag, string][] = [
  ['showFavorites', S.favorites],
  ['showFamily', S.family],
  ['showFolders', S.folders],
  ['showCategories', S.categories],
];

function CheckRow(p: { label: ComponentChildren; checked: boolean; onToggle(on: boolean): void }) {
  return (
    <label class="settings-check">
      <input type="checkbox" checked={p.checked} onChange={(e) => p.onToggle(e.currentTarget.checked)} />
      <span>{p.label}</span>
    </label>
  );
}

/** Edits a copy of the display, appearance, lock and browser settings; none
 *  of it takes effect before "OK". */
export function SettingsDialog({ prefs, onChange, onClose }: SettingsDialogProps) {
  const [draft, setDraft] = useState<Prefs>(() => ({ ...prefs }));
  const [startTheme] = useState(currentTheme);
  const [startAccent] = useState(storedAccent);
  const [theme, setThemeChoice] = useState<Theme>(startTheme);
  const [accent, setAccent] = useState(startAccent);
  const [integration, setIntegration] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const touched = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    commandClient.bridgeStatus().then(
      (on) => {
        if (!alive.current) return;
        setLoaded(on);
        // A tick made before the answer came is the user's choice.
        if (!touched.current) setIntegration(on);
      },
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const set = <K extends keyof Prefs>(key: K, value: Prefs[K]) => setDraft((d) => ({ ...d, [key]: value }));

  const ok = () => {
    onChange(draft);
    if (theme !== startTheme) setTheme(theme);
    if (accent !== startAccent) saveAccent(accent, theme);
    // Not waited for: the dialog is gone before the answer, and the next
    // opening shows what the program then reports.
    if (integration !== loaded) commandClient.bridgeSetEnabled(integration).catch(() => {});
    onClose();
  };

  return (
    <Modal
      label={S.title}
      onDismiss={onClose}
      width={480}
      class="settings"
      foot={
        <>
          <span class="settings-saved-note">{S.savedNote}</span>
          <button type="button" class="btn" onClick={onClose}>
            {S.cancel}
          </button>
          <button type="button" class="btn btn-primary" onClick={ok}>
            {S.ok}
          </button>
        </>
      }
    >
      <section class="settings-section" aria-label={S.sidebar}>
        <h3 class="settings-heading">{S.sidebar}</h3>
        <div class="settings-grid">
          {SIDEBAR_FLAGS.map(([key, label]) => (
            <CheckRow key={key} label={label} checked={draft[key]} onToggle={(on) => set(key, on)} />
          ))}
        </div>
      </section>

      <section class="settings-section" aria-label={S.appearance}>
        <h3 class="settings-heading">{S.appearance}</h3>
        <label class="settings-row">
          <span>{S.theme}</span>
          <select value={theme} onChange={(e) => setThemeChoice(e.currentTarget.value as Theme)}>
            <option value="light">{S.light}</option>
            <option value="dark">{S.dark}</option>
          </select>
        </label>
        <div class="settings-row">
          <span>{S.accent}</span>
          <div class="swatches" role="radiogroup" aria-label={S.accent}>
            {ACCENTS.map((a) => {
              const chosen = a.id === accent;
              return (
                <button
                  type="button"
                  role="radio"
                  key={a.id}
                  class={`swatch${chosen ? ' is-chosen' : ''}`}
                  aria-checked={chosen}
                  aria-label={a.name}
                  title={a.name}
                  style={{ background: a[theme].primary, color: a.onPrimary ?? '#FFFFFF' }}
                  onClick={() => setAccent(a.id)}
                >
                  {chosen && <Check size={14} strokeWidth={3} aria-hidden="true" />}
                </button>
              );
            })}
          </div>
        </div>
      </section>

      <section class="settings-section" aria-label={S.security}>
        <h3 class="settings-heading">{S.security}</h3>
        <CheckRow
          label={
            <>
              {S.autoLockBefore}
              {AUTO_LOCK_MIN}
              {S.autoLockAfter}
            </>
          }
          checked={draft.autoLockMin > 0}
          onToggle={(on) => set('autoLockMin', on ? AUTO_LOCK_MIN : 0)}
        />
      </section>

      <section class="settings-section" aria-label={S.browser}>
        <h3 class="settings-heading">{S.browser}</h3>
        <CheckRow
          label={S.allowExtensions}
          checked={integration}
          onToggle={(on) => {
            touched.current = true;
            setIntegration(on);
          }}
        />
        <p class="settings-note">
          {S.browserNoteStart}
          {S.browserNoteWord}
          {S.browserNoteEnd}
        </p>
        <button
          type="button"
          class="btn settings-extension"
          onClick={() => platform.openUrl(PRODUCT_PAGE).catch(() => {})}
        >
          <Puzzle size={16} aria-hidden="true" />
          {S.getExtension}
          <ExternalLink size={14} aria-hidden="true" />
        </button>
      </section>
    </Modal>
  );
}
