// Attachment grouping and sizes, as the attachments panel shows them.
import type { Attachment } from '../api/types';

export const FIXED_CATEGORIES = ['Documents', 'Images'] as const;

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg']);

export function formatSize(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${Math.round(n / 1024)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

// The file name of a path from either kind of system.
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// "Images" for a picture by its extension, else "Documents". A name without
// a dot counts as its own extension.
export function defaultCategory(path: string): string {
  const name = baseName(path);
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return IMAGE_EXTENSIONS.has(ext) ? 'Images' : 'Documents';
}

export function categoryOf(att: Attachment): string {
  return att.category === '' ? 'Documents' : att.category;
}

export interface Section {
  name: string;
  attachments: Attachment[];
}

// The fixed categories first, then every other one in the order first met.
export function sections(attachments: readonly Attachment[]): Section[] {
  const byName = new Map<string, Attachment[]>(FIXED_CATEGORIES.map((c) => [c, []]));
  for (const att of attachments) {
    const name = categoryOf(att);
    const list = byName.get(name);
    if (list) list.push(att);
    else byName.set(name, [att]);
  }
  return [...byName].map(([name, list]) => ({ name, attachments: list }));
}

export function isImage(mime: string): boolean {
  return mime.startsWith('image/');
}
