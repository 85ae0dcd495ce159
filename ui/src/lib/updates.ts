// The page's side of the self-updater: whether a newer release exists, and
// its installation with whole percentages for the progress bar, followed by
// the restart into the new program.
import { platform, type DownloadEvent } from '../api/platform';

export interface UpdateOffer {
  version: string;
  notes?: string;
  date?: string;
  /** Downloads, verifies and installs the update, then restarts the program;
   *  `onProgress` gets whole percentages 0 to 100. */
  install(onProgress: (percent: number) => void): Promise<void>;
}

/** Turns the updater's download reports into percentages. Without an
 *  announced length nothing is known until the download has finished. */
export function downloadProgress(report: (percent: number) => void): (event: DownloadEvent) => void {
  let total = 0;
  let received = 0;
  return (e) => {
    if (e.event === 'Started') {
      total = e.data.contentLength ?? 0;
      report(0);
    } else if (e.event === 'Progress') {
      received += e.data.chunkLength;
      if (total !== 0) report(Math.min(100, Math.round((received / total) * 100)));
    } else {
      report(100);
    }
  };
}

/** The newer release, or null when this is the newest. Rejects when the
 *  check fails. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  const found = await platform.checkUpdate();
  if (!found) return null;
  return {
    version: found.version,
    ...(found.notes ? { notes: found.notes } : {}),
    ...(found.date ? { date: found.date } : {}),
    install: async (onProgress) => {
      await platform.downloadAndInstall(downloadProgress(onProgress));
      await platform.relaunch();
    },
  };
}

/** The message of an error object; anything else gets the screen's own
 *  sentence. */
export const failureMessage = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;
