// The page's one door to the program: application commands, events, native
// dialogs, the opener, HTTP to the support service, the clipboard and the
// updater. Screens and helpers call `platform` and nothing else of the
// outside world; unit tests put a scripted fake in its place with
// `setPlatform`
// (see test/fakePlatform.ts).

export type EventHandler = (event: { event: string; payload: unknown }) => void;
export type Unlisten = () => void;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

export interface ConfirmOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
  kind?: 'info' | 'warning' | 'error';
}

export interface HttpRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
}

export interface HttpResponse {
  status: number;
  url: string;
  headers: Record<string, string>;
  body: string;
}

/** What the updater offers: a version newer than the program's own. */
export interface UpdateInfo {
  version: string;
  notes?: string;
  date?: string;
}

/** The updater's reports while it downloads the offered update. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const DOWNLOAD_EVENT = 'updater-download';

import { listReader } from './listInParts';
import type { ProfileInfo } from './types';

export interface Platform {
  /** An application command or a framework facility by name. Resolves with
   *  the parsed JSON result; rejects with the error value (for the program's
   *  commands, a text for the user, shown unchanged). */
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  /** A command that answers a long list, as `invoke`; when the answer comes
   *  in parts (a large one does), `onHead` is handed its first elements
   *  once, as soon as they have come, before the call resolves. */
  invokeList<T>(name: string, args: Record<string, unknown>, onHead: (head: T[]) => void): Promise<T[]>;
  /** Subscribes to an application event; the returned function ends the
   *  subscription, also when called before the program confirmed it. */
  listen(event: string, handler: EventHandler): Unlisten;
  /** The native open dialog: a path, a list of paths for `multiple`, or
   *  null when cancelled. */
  openDialog(options?: OpenDialogOptions): Promise<string | string[] | null>;
  /** The native save dialog: the chosen path, or null when cancelled. */
  saveDialog(options?: SaveDialogOptions): Promise<string | null>;
  /** A native message box with one OK button. */
  message(text: string, options?: MessageOptions): Promise<void>;
  /** The native OK / Cancel box; true only for OK. */
  confirm(text: string, options?: ConfirmOptions): Promise<boolean>;
  /** The webview's own prompt box: the typed text, or null when cancelled. */
  prompt(text: string, defaultValue?: string): string | null;
  /** Opens an http(s), mailto or tel address in the system's handler. */
  openUrl(url: string): Promise<void>;
  /** An HTTP request to the support service; any other address is refused. */
  httpFetch(url: string, request?: HttpRequest): Promise<HttpResponse>;
  /** The https origin of the support service that the program admits, or
   *  the empty text outside the program. */
  supportOrigin(): string;
  /** Puts text on the system clipboard, from a click or from a timer alike;
   *  the empty text clears it. `clearAfterMs` marks a secret that the page
   *  clears after that long: the program clears it too, should the page's
   *  clear not come or the program end first, if it is still there. */
  writeClipboard(text: string, clearAfterMs?: number): Promise<void>;
  /** Restarts the program (after an update). */
  relaunch(): Promise<void>;
  /** Asks the release store for a newer version: null when there is none. */
  checkUpdate(): Promise<UpdateInfo | null>;
  /** Downloads the update the last check offered, verifies its signature
   *  and installs it, reporting the download on the way. */
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  /** The profiles the program put into its start page, as `list_profiles`
   *  answered when the page was served: given once, to the first picker,
   *  so that its first frame is whole; null after that or outside the
   *  program. */
  startProfiles(): ProfileInfo[] | null;
}

interface Bridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  invokeInParts(
    name: string,
    args: Record<string, unknown> | undefined,
    read: (text: string, whole: boolean) => unknown,
  ): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
}

declare global {
  interface Window {
    __QUORVANE__?: Bridge;
  }
}

export const NO_PROGRAM = 'The application is not reachable from this page.';

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVANE__;
}

// The program names the support service in the connect sources of the policy
// it puts into its page, from the same setting as the scope of its HTTP
// facility; read from there, the page's address can never differ from the
// one the program lets through.
export function policyOrigin(): string {
  if (typeof document === 'undefined') return '';
  const policy = document
    .querySelector('meta[http-equiv="Content-Security-Policy"]')
    ?.getAttribute('content');
  const connect = policy
    ?.split(';')
    .map((d) => d.trim().split(/\s+/))
    .find((words) => words[0] === 'connect-src');
  return connect?.filter((w) => /^https:\/\/[^/]+$/i.test(w)).pop() ?? '';
}

// The program's data block in the start page ({"profiles": [...]}), taken
// out of the document as it is read, so it is read once.
export function takeStartProfiles(): ProfileInfo[] | null {
  if (typeof document === 'undefined') return null;
  const block = document.getElementById('start-data');
  if (!block) return null;
  block.remove();
  try {
    const data = JSON.parse(block.textContent ?? '') as { profiles?: unknown };
    return Array.isArray(data.profiles) ? (data.profiles as ProfileInfo[]) : null;
  } catch {
    return null;
  }
}

function programInvoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_PROGRAM);
  return b.invoke(name, args) as Promise<T>;
}

/** The program's own facilities, reached through the bridge it injects into
 *  its page. Outside the program every call is refused with NO_PROGRAM. */
export const programPlatform: Platform = {
  invoke: programInvoke,
  invokeList<T>(name: string, args: Record<string, unknown>, onHead: (head: T[]) => void) {
    const b = bridge();
    if (!b) return Promise.reject(NO_PROGRAM);
    return b.invokeInParts(name, args, listReader(onHead)) as Promise<T[]>;
  },
  listen(event, handler) {
    const b = bridge();
    return b ? b.listen(event, handler) : () => {};
  },
  openDialog: (options = {}) => programInvoke('dialog.open', { ...options }),
  saveDialog: (options = {}) => programInvoke('dialog.save', { ...options }),
  message: (text, options = {}) => programInvoke('dialog.message', { ...options, message: text }),
  confirm: (text, options = {}) => programInvoke('dialog.confirm', { ...options, message: text }),
  prompt: (text, defaultValue) => window.prompt(text, defaultValue),
  openUrl: (url) => programInvoke('opener.open_url', { url }),
  httpFetch: (url, request = {}) => programInvoke('http.fetch', { url, ...request }),
  supportOrigin: policyOrigin,
  // The page's own clipboard interface needs focus and a fresh click here;
  // the program's works from a timer and while another window has focus.
  writeClipboard: (text, clearAfterMs) =>
    programInvoke('clipboard.write_text', clearAfterMs === undefined ? { text } : { text, clearAfterMs }),
  relaunch: () => programInvoke('process.restart'),
  checkUpdate: () => programInvoke('updater.check'),
  // The subscription is asked for before the download, and the program
  // answers calls in order, so no report comes before it is heard.
  downloadAndInstall: (onEvent) => {
    const unlisten = programPlatform.listen(DOWNLOAD_EVENT, (e) => onEvent(e.payload as DownloadEvent));
    return programInvoke<void>('updater.download_and_install').finally(unlisten);
  },
  startProfiles: takeStartProfiles,
};

let current: Platform = programPlatform;

/** Puts another implementation in place (tests); answers the one before. */
export function setPlatform(next: Platform): Platform {
  const before = current;
  current = next;
  return before;
}

/** Every call goes to the implementation in place at the time of the call. */
export const platform: Platform = {
  invoke: (name, args) => current.invoke(name, args),
  invokeList: (name, args, onHead) => current.invokeList(name, args, onHead),
  listen: (event, handler) => current.listen(event, handler),
  openDialog: (options) => current.openDialog(options),
  saveDialog: (options) => current.saveDialog(options),
  message: (text, options) => current.message(text, options),
  confirm: (text, options) => current.confirm(text, options),
  prompt: (text, defaultValue) => current.prompt(text, defaultValue),
  openUrl: (url) => current.openUrl(url),
  httpFetch: (url, request) => current.httpFetch(url, request),
  supportOrigin: () => current.supportOrigin(),
  writeClipboard: (text, clearAfterMs) => current.writeClipboard(text, clearAfterMs),
  relaunch: () => current.relaunch(),
  checkUpdate: () => current.checkUpdate(),
  downloadAndInstall: (onEvent) => current.downloadAndInstall(onEvent),
  startProfiles: () => current.startProfiles(),
};
