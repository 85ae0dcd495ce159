// What a problem report carries about this machine: the page's recent errors
// and the program's sync log. Only error texts are kept, never the values a
// screen worked on; nothing here reads the vault.
import { platform } from '../api/platform';
import { PRODUCT, UI_VERSION } from '../texts';

export const DIAG_CAPACITY = 200;

export const D = {
  heading: `${PRODUCT} — diagnostic snapshot (this machine only)`,
  events: '——— recent events ———',
  noEvents: '(no errors recorded this session)',
  syncHeading: '——— sync & pairing activity (this machine) ———',
  noSync: '(no sync or pairing activity recorded yet)',
  syncUnavailable: '(sync log unavailable)',
};

/** The last `capacity` lines, oldest first. */
export class DiagnosticRing {
  private readonly kept: string[] = [];
  constructor(private readonly capacity = DIAG_CAPACITY) {}
  add(line: string): void {
    this.kept.push(line);
    if (this.kept.length > this.capacity) this.kept.shift();
  }
  lines(): readonly string[] {
    return this.kept;
  }
}

/** The page's own ring, for the life of the page. */
export const pageDiagnostics = new DiagnosticRing();

const clock = (now: Date) => now.toISOString().slice(11, 19);

function describe(value: unknown): string {
  if (value instanceof Error) return value.message;
  try {
    return String(value);
  } catch {
    // An object whose conversion throws still leaves a line.
    return Object.prototype.toString.call(value);
  }
}

declare global {
  interface Window {
    __quorvaneDiag?: boolean;
  }
}

/** Records the page's uncaught errors, unhandled rejections and console
 *  errors in `pageDiagnostics`; once per page, however often it is called. */
export function installDiagnostics(win: Window = window, con: Console = console): void {
  if (win.__quorvaneDiag) return;
  win.__quorvaneDiag = true;
  const add = (text: string) => {
    try {
      pageDiagnostics.add(`[${clock(new Date())}] ${text}`);
    } catch {
      // The capture must never become an error of the page itself.
    }
  };
  win.addEventListener('error', (e: ErrorEvent) => {
    add(`error: ${describe(e.message)}${e.filename ? ` @ ${e.filename}:${e.lineno}` : ''}`);
  });
  win.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    add(`unhandledrejection: ${describe(e.reason)}`);
  });
  const original = con.error;
  con.error = (...args: unknown[]) => {
    add(`console.error: ${args.map(describe).join(' ')}`);
    original.apply(con, args);
  };
}

export interface SnapshotEnv {
  userAgent: string;
  language: string;
  now: Date;
}

/** The snapshot text of `lines` (oldest first) on this machine. */
export function snapshotText(lines: readonly string[], env: SnapshotEnv): string {
  return [
    D.heading,
    `version: ${UI_VERSION}`,
    `platform: ${env.userAgent}`,
    `language: ${env.language}`,
    `time: ${env.now.toISOString()}`,
    D.events,
    ...(lines.length ? lines : [D.noEvents]),
  ].join('\n');
}

export function diagnosticSnapshot(): string {
  return snapshotText(pageDiagnostics.lines(), {
    userAgent: navigator.userAgent,
    language: navigator.language,
    now: new Date(),
  });
}

export async function syncLogText(): Promise<string> {
  try {
    const log = await platform.invoke<unknown>('read_sync_log');
    const text = typeof log === 'string' ? log.trim() : '';
    return text === '' ? D.noSync : text;
  } catch {
    return D.syncUnavailable;
  }
}

export async function supportSnapshot(): Promise<string> {
  return [diagnosticSnapshot(), '', D.syncHeading, await syncLogText()].join('\n');
}
