// @vitest-environment node
// The result types against what the program really answers (written by
// scripts/sample-answers.mjs). Each example below must be a complete value of
// its type, which the type checker holds to the interface; each sample must
// carry exactly the example's keys, with values of the same JSON kinds.
import { describe, expect, it } from 'vitest';
import samples from './sampleAnswers.json';
import type {
  Attachment,
  AuditIssue,
  AuditReport,
  CreatedVault,
  CustomField,
  DuplicateEntry,
  DuplicateGroup,
  FolderEntry,
  ItemCount,
  ItemRecord,
  ItemSummary,
  Meta,
  ProfileInfo,
  VaultStatus,
} from './types';

const customField: CustomField = { label: '', value: '', secret: false };
const attachment: Attachment = { id: '', name: '', mime: '', size: 0, category: '' };
const folderEntry: FolderEntry = { id: '', name: '' };
const itemRecord: ItemRecord = {
  schema: 1,
  kind: 'login',
  title: '',
  username: '',
  password: '',
  url: '',
  notes: '',
  totp: '',
  custom: [customField],
  attachments: [attachment],
  tags: [''],
  favorite: false,
  archived: false,
  folder: '',
  created_at: 0,
  updated_at: 0,
};
const itemSummary: ItemSummary = {
  id: '',
  kind: 'login',
  title: '',
  username: '',
  url: '',
  favorite: false,
  archived: false,
  folder: '',
  updated_at: 0,
};
const auditIssue: AuditIssue = { id: '', title: '', weak: false, reused: false };
const auditReport: AuditReport = { total: 0, weak: 0, reused: 0, strong: 0, issues: [auditIssue] };
const duplicateEntry: DuplicateEntry = {
  id: '',
  title: '',
  username: '',
  url: '',
  updated_at: 0,
  password_len: 0,
};
const duplicateGroup: DuplicateGroup = {
  key: '',
  domain: '',
  items: [duplicateEntry],
  passwords_differ: false,
};
const meta: Meta = { members: [folderEntry], folders: [folderEntry] };
const profileInfo: ProfileInfo = { id: '', name: '', role: '', has_vault: false };
const vaultStatus: VaultStatus = { exists: false };
const itemCount: ItemCount = { item_count: 0 };
const createdVault: CreatedVault = { item_count: 0, recovery_key: '' };

// Checks a value against an example: the same JSON kind, the same keys of an
// object, and every element of a list against the example's first one.
function fits(value: unknown, example: unknown, where: string): void {
  if (Array.isArray(example)) {
    expect(Array.isArray(value), where).toBe(true);
    (value as unknown[]).forEach((v, i) => fits(v, example[0], `${where}[${i}]`));
  } else if (typeof example === 'object' && example !== null) {
    expect(typeof value === 'object' && value !== null && !Array.isArray(value), where).toBe(true);
    expect(Object.keys(value as object).sort(), where).toEqual(Object.keys(example).sort());
    for (const [k, v] of Object.entries(example))
      fits((value as Record<string, unknown>)[k], v, `${where}.${k}`);
  } else {
    expect(typeof value, where).toBe(typeof example);
  }
}

describe('result types', () => {
  const cases: [keyof typeof samples, unknown][] = [
    ['vault_status', vaultStatus],
    ['create_vault', createdVault],
    ['unlock_vault', itemCount],
    ['save_item', ''],
    ['add_attachment', attachment],
    ['list_items', [itemSummary]],
    ['get_item', itemRecord],
    ['get_meta', meta],
    ['audit_passwords', auditReport],
    ['find_duplicates', [duplicateGroup]],
    ['is_unlocked', false],
    ['totp_status', false],
    ['list_profiles', [profileInfo]],
    ['create_profile', ''],
  ];

  it.each(cases)('%s answers the shape the page reads', (command, example) => {
    fits(samples[command], example, command);
  });

  it('covers every sample, each with something in its lists', () => {
    expect(Object.keys(samples).sort()).toEqual(cases.map((c) => c[0]).sort());
    expect(samples.get_item.custom.length * samples.get_item.attachments.length).toBeGreaterThan(0);
    expect(samples.find_duplicates.length * samples.get_meta.folders.length).toBeGreaterThan(0);
  });
});
