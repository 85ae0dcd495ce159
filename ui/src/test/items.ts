import type { ItemSummary } from '../api/types';

// A list row with every field at its empty value, and what a test sets.
export const summary = (over: Partial<ItemSummary> & { id: string }): ItemSummary => ({
  kind: 'login',
  title: '',
  username: '',
  url: '',
  favorite: false,
  archived: false,
  folder: '',
  updated_at: 0,
  ...over,
});
