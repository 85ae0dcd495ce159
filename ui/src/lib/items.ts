// The kinds of vault item and the empty record a new item starts from.
import type { ItemKind, ItemRecord } from '../api/types';

export interface KindInfo {
  key: ItemKind;
  label: string;
  plural: string;
}

// The order here is the order of every kind list and selector of the page.
export const ITEM_KINDS: readonly KindInfo[] = [
  { key: 'login', label: 'Login', plural: 'Logins' },
  { key: 'card', label: 'Card', plural: 'Cards' },
  { key: 'note', label: 'Secure note', plural: 'Secure notes' },
  { key: 'identity', label: 'Identity', plural: 'Identities' },
];

export function kindInfo(key: string): KindInfo {
  return ITEM_KINDS.find((k) => k.key === key) ?? ITEM_KINDS[0];
}

export function isItemKind(key: string): key is ItemKind {
  return ITEM_KINDS.some((k) => k.key === key);
}

export function newItemRecord(kind: ItemKind): ItemRecord {
  return {
    schema: 1,
    kind,
    title: '',
    username: '',
    password: '',
    url: '',
    notes: '',
    totp: '',
    custom: [],
    attachments: [],
    tags: [],
    favorite: false,
    archived: false,
    folder: '',
    created_at: 0,
    updated_at: 0,
  };
}

// A title for display: an item saved without one still needs a name.
export function displayTitle(title: string): string {
  return title === '' ? 'Untitled' : title;
}

// The second line of a list row or a recent item.
export function subtitle(item: { username: string; url: string; kind: string }): string {
  return item.username || item.url || kindInfo(item.kind).label;
}
