// The fixed texts of the updates screen, exactly as the product words them.
import { MAKER_SITE, UI_VERSION } from '../../texts';

export const U = {
  title: 'Software updates',
  checking: ' Checking for updates…',
  upToDate: " You're on the latest version.",
  currentVersion: `Current version ${UI_VERSION}.`,
  done: 'Done',
  available: (version: string) => ` Version ${version} is available.`,
  youHave: `You have ${UI_VERSION}. The update is signature-verified, then installs and restarts the app.`,
  install: 'Download & install',
  downloading: (percent: number) => ` Downloading update… ${percent}%`,
  keepOpen: 'Please keep the app open — it will restart automatically when done.',
  hintStart: 'If this keeps happening, you can download the latest build from ',
  site: MAKER_SITE.replace(/^https:\/\//, ''),
  hintEnd: '.',
  close: 'Close',
  checkFailed: "Couldn't check for updates.",
  installFailed: 'The update could not be installed.',
};
