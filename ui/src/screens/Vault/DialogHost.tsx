import type { Prefs } from '../../lib/appearance';
import { AboutDialog } from '../About/AboutDialog';
import { AuthenticatorDialog } from '../Authenticator/AuthenticatorDialog';
import { DuplicateLoginsDialog } from '../Health/DuplicateLoginsDialog';
import { PasswordHealthDialog } from '../Health/PasswordHealthDialog';
import { HelpReportDialog } from '../Support/HelpReportDialog';
import { ReferralDialog } from '../Support/ReferralDialog';
import { PhoneSyncDialog } from '../PhoneSync/PhoneSyncDialog';
import { SettingsDialog } from '../Settings/SettingsDialog';
import { ImportExportDialog } from '../Transfer/ImportExportDialog';
import { UpdatesDialog } from '../Updates/UpdatesDialog';

export type Dialog =
  | 'import'
  | 'health'
  | 'duplicates'
  | 'settings'
  | 'authenticator'
  | 'phone'
  | 'help'
  | 'referral'
  | 'updates'
  | 'about';

interface Props {
  dialog: Dialog | null;
  onClose(): void;
  flash(text: string): void;
  prefs: Prefs;
  onPrefsChange(prefs: Prefs): void;
  /** The settings closed: "OK" may have changed the theme. */
  onSettingsClosed(): void;
  /** Items or metadata changed under the screen. */
  onItemsChanged(): void;
  onMetaChanged(): void;
  /** Shows an item (a password health issue). */
  onSelect(id: string): void;
  /** Opens an item's editor from the duplicate logins. */
  onEdit(id: string): void;
}

/** The vault screen's one open dialog, of those its menu, top bar and
 *  dashboard open. */
export function DialogHost(p: Props) {
  switch (p.dialog) {
    case 'import':
      return (
        <ImportExportDialog
          onClose={p.onClose}
          onChanged={() => {
            p.onItemsChanged();
            p.onMetaChanged();
          }}
          flash={p.flash}
        />
      );
    case 'health':
      return <PasswordHealthDialog onClose={p.onClose} onSelect={p.onSelect} />;
    case 'duplicates':
      return (
        <DuplicateLoginsDialog
          onClose={p.onClose}
          onEdit={p.onEdit}
          onChanged={p.onItemsChanged}
          flash={p.flash}
        />
      );
    case 'settings':
      return (
        <SettingsDialog
          prefs={p.prefs}
          onChange={p.onPrefsChange}
          onClose={() => {
            p.onClose();
            p.onSettingsClosed();
          }}
        />
      );
    case 'authenticator':
      return <AuthenticatorDialog onClose={p.onClose} flash={p.flash} />;
    case 'phone':
      return <PhoneSyncDialog onClose={p.onClose} flash={p.flash} />;
    case 'help':
      return <HelpReportDialog onClose={p.onClose} flash={p.flash} />;
    case 'referral':
      return <ReferralDialog onClose={p.onClose} flash={p.flash} />;
    case 'updates':
      return <UpdatesDialog onClose={p.onClose} />;
    case 'about':
      return <AboutDialog onClose={p.onClose} />;
    default:
      return null;
  }
}
