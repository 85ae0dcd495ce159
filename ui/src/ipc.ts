// The page's way into the program: application commands, events and the
// framework facilities, all through the bridge the program injects into its
// own page. Outside the program (a plain browser, the unit tests without a
// stub) every call is rejected.

export type EventHandler = (event: { event: string; payload: unknown }) => void;
export type Unlisten = () => void;

export interface Bridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
}

declare global {
  interface Window {
    __QUORVANE__?: Bridge;
  }
}

const NO_BRIDGE = 'The application is not reachable from this page.';

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVANE__;
}

// Resolves with the command's JSON result; rejects with its error value
// (a text for the user, shown unchanged).
export function invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  return b.invoke(name, args) as Promise<T>;
}

export function listen(event: string, handler: EventHandler): Unlisten {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, handler);
}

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

// A cancelled dialog answers null; a multiple-file open answers a list.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('dialog.open', { ...options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('dialog.save', { ...options });
}

export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return invoke('dialog.message', { ...options, message: text });
}

// The program's native OK / Cancel box; true only for OK.
export function confirm(text: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invoke('dialog.confirm', { ...options, message: text });
}

export function openUrl(url: string): Promise<void> {
  return invoke('opener.open_url', { url });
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

// Only addresses of the support service pass; the program checks the
// address, and every redirect, itself.
export function httpFetch(url: string, request: HttpRequest = {}): Promise<HttpResponse> {
  return invoke('http.fetch', { url, ...request });
}

export function relaunch(): Promise<void> {
  return invoke('process.restart');
}
