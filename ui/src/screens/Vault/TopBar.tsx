import { useState } from 'preact/hooks';
import { HeartPulse, Lock, Moon, Sun } from 'lucide-preact';
import { Logo } from '../../components/Logo';
import { SearchField } from '../../components/SearchField';
import { currentTheme, setTheme, type Theme } from '../../lib/appearance';
import { ProfileMenu, type MenuEntry } from './ProfileMenu';
import { T } from './texts';

/** The theme in force, switched from the top bar; `refresh` reads it again
 *  after the settings may have changed it. */
export function useTheme() {
  const [theme, setThemeState] = useState(currentTheme);
  const toggle = () => {
    const next: Theme = theme === 'dark' ? 'light' : 'dark';
    setTheme(next);
    setThemeState(next);
  };
  return { theme, toggle, refresh: () => setThemeState(currentTheme()) };
}

interface Props {
  profileName: string;
  search: string;
  onSearch(text: string): void;
  theme: Theme;
  onToggleTheme(): void;
  onDashboard(): void;
  onHealth(): void;
  onMenu(entry: MenuEntry): void;
}

export function TopBar(p: Props) {
  const themeLabel = p.theme === 'dark' ? T.toLight : T.toDark;
  return (
    <header class="topbar">
      <div
        class="brand"
        role="button"
        tabIndex={0}
        title={T.dashboard}
        onClick={p.onDashboard}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            p.onDashboard();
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
        value={p.search}
        onSearch={p.onSearch}
      />
      <div class="topbar-end">
        <button
          type="button"
          class="icon-btn"
          aria-label={themeLabel}
          title={themeLabel}
          onClick={p.onToggleTheme}
        >
          {p.theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
        </button>
        <button type="button" class="btn btn-ghost" onClick={p.onHealth}>
          <HeartPulse size={16} aria-hidden="true" /> {T.passwordHealth}
        </button>
        <ProfileMenu name={p.profileName} onChoose={p.onMenu} />
      </div>
    </header>
  );
}
