// A scripted stand-in for the program, put in place of the page's facility
// module: it answers commands from a script, records what the page sent,
// fires events at the page and answers its native dialogs.
import {
  setPlatform,
  type DownloadEvent,
  type EventHandler,
  type HttpResponse,
  type Platform,
  type UpdateInfo,
} from '../api/platform';
import type { ProfileInfo } from '../api/types';

/** A scripted answer: a value to resolve with, or a function of the
 *  arguments that returns a value or a promise (a rejected one to fail). */
export type Answer = ((args: Record<string, unknown>) => unknown) | object | string | number | boolean | null;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export interface FakePlatform extends Platform {
  /** Every command and facility call, in order. */
  calls: Call[];
  /** Names of the commands sent, in order (facility calls left out). */
  commands(): string[];
  /** Arguments of every call of one command, in order. */
  sent(name: string): Record<string, unknown>[];
  /** Scripts the answer of a command; the last one set wins. */
  answer(name: string, answer: Answer): FakePlatform;
  /** Scripts the first elements of a list answer, handed over before the
   *  whole answer, as a large one comes. */
  head(name: string, head: unknown[]): FakePlatform;
  /** Scripts a rejection of a command with this value. */
  refuse(name: string, error: unknown): FakePlatform;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  /** Answers of the coming native confirms, in order (then: false). */
  confirmAnswers: boolean[];
  /** Texts of the native confirms shown. */
  confirms: string[];
  /** The icon each of them asked for ('info' when none). */
  confirmKinds: string[];
  /** Answers of the coming open and save dialogs, in order (then: null). */
  dialogAnswers: (string | string[] | null)[];
  prompts: string[];
  promptAnswers: (string | null)[];
  opened: string[];
  /** What the system clipboard holds. */
  clipboard: string;
  /** Makes the program's clipboard refuse every write. */
  clipboardRefused: boolean;
  http: (url: string, method: string, body: string | undefined) => HttpResponse | Promise<HttpResponse>;
  /** The support service's origin the program admits. */
  supportBase: string;
  /** The updater's check: an offer, null for none, or a rejected promise. */
  update: () => UpdateInfo | null | Promise<UpdateInfo | null>;
  /** The updater's download and install: reports what it likes through
   *  `report`, then resolves (installed) or rejects. */
  download: (report: (event: DownloadEvent) => void) => void | Promise<void>;
  /** What the start page carries for the first picker (given once). */
  firstProfiles: ProfileInfo[] | null;
  /** Takes the fake out again and puts the real module back. */
  remove(): void;
}

const isFacility = (name: string) => name.includes('.');

export function installFakePlatform(): FakePlatform {
  const handlers = new Map<string, Set<EventHandler>>();
  const script = new Map<string, Answer>();
  const heads = new Map<string, unknown[]>();

  const run = (name: string, args: Record<string, unknown>): Promise<unknown> => {
    fake.calls.push({ name, args });
    if (!script.has(name)) return Promise.resolve(null);
    const a = script.get(name);
    try {
      return Promise.resolve(typeof a === 'function' ? (a as (x: typeof args) => unknown)(args) : a);
    } catch (e) {
      return Promise.reject(e);
    }
  };

  const fake: FakePlatform = {
    calls: [],
    commands: () => fake.calls.filter((c) => !isFacility(c.name)).map((c) => c.name),
    sent: (name) => fake.calls.filter((c) => c.name === name).map((c) => c.args),
    answer(name, answer) {
      script.set(name, answer);
      return fake;
    },
    head(name, head) {
      heads.set(name, head);
      return fake;
    },
    refuse(name, error) {
      script.set(name, () => Promise.reject(error));
      return fake;
    },
    invoke: <T>(name: string, args: Record<string, unknown> = {}) => run(name, args) as Promise<T>,
    invokeList<T>(name: string, args: Record<string, unknown>, onHead: (head: T[]) => void) {
      const whole = run(name, args) as Promise<T[]>;
      const head = heads.get(name);
      if (head) queueMicrotask(() => onHead(head as T[]));
      return whole;
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set<EventHandler>();
      handlers.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit(event, payload = null) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload });
    },
    listenerCount: (event) => handlers.get(event)?.size ?? 0,
    confirmAnswers: [],
    confirms: [],
    confirmKinds: [],
    dialogAnswers: [],
    prompts: [],
    promptAnswers: [],
    opened: [],
    clipboard: '',
    clipboardRefused: false,
    http: (url) => ({ status: 404, url, headers: {}, body: '' }),
    supportBase: 'https://support.test',
    supportOrigin: () => fake.supportBase,
    update: () => null,
    download: () => {},
    openDialog: async (options = {}) => {
      fake.calls.push({ name: 'dialog.open', args: { ...options } });
      return fake.dialogAnswers.shift() ?? null;
    },
    saveDialog: async (options = {}) => {
      fake.calls.push({ name: 'dialog.save', args: { ...options } });
      const a = fake.dialogAnswers.shift() ?? null;
      return Array.isArray(a) ? a[0] : a;
    },
    message: async (text) => {
      fake.calls.push({ name: 'dialog.message', args: { message: text } });
    },
    confirm: async (text, options = {}) => {
      fake.calls.push({ name: 'dialog.confirm', args: { ...options, message: text } });
      fake.confirms.push(text);
      fake.confirmKinds.push(options.kind ?? 'info');
      return fake.confirmAnswers.shift() ?? false;
    },
    prompt: (text) => {
      fake.prompts.push(text);
      return fake.promptAnswers.length ? (fake.promptAnswers.shift() as string | null) : null;
    },
    openUrl: async (url) => {
      fake.calls.push({ name: 'opener.open_url', args: { url } });
      fake.opened.push(url);
    },
    httpFetch: async (url, request = {}) => {
      fake.calls.push({ name: 'http.fetch', args: { url, ...request } });
      return fake.http(url, request.method ?? 'GET', request.body);
    },
    writeClipboard: async (text, clearAfterMs) => {
      fake.calls.push({
        name: 'clipboard.write_text',
        args: clearAfterMs === undefined ? { text } : { text, clearAfterMs },
      });
      if (fake.clipboardRefused) throw 'The clipboard is not available.';
      fake.clipboard = text;
    },
    relaunch: async () => {
      fake.calls.push({ name: 'process.restart', args: {} });
    },
    checkUpdate: async () => {
      fake.calls.push({ name: 'updater.check', args: {} });
      return fake.update();
    },
    downloadAndInstall: async (onEvent) => {
      fake.calls.push({ name: 'updater.download_and_install', args: {} });
      await fake.download(onEvent);
    },
    firstProfiles: null,
    startProfiles: () => {
      const first = fake.firstProfiles;
      fake.firstProfiles = null;
      return first;
    },
    remove() {
      setPlatform(before);
    },
  };
  const before = setPlatform(fake);
  return fake;
}
