import { afterEach, describe, expect, it } from 'vitest';
import { commandClient } from './commandClient';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import type { ItemRecord } from './types';
import commandTable from './commandTable.json';

const record = { kind: 'login', title: 'Mail' } as ItemRecord;

let fake: FakePlatform | undefined;
afterEach(() => {
  fake?.remove();
  fake = undefined;
});

describe('commandClient', () => {
  // wrapper, its arguments, the command it must call and the exact object sent
  const cases: [string, unknown[], string, Record<string, unknown>][] = [
    ['vaultStatus', [], 'vault_status', {}],
    ['vaultStatus', ['kid'], 'vault_status', { profile: 'kid' }],
    ['createVault', ['pw'], 'create_vault', { password: 'pw' }],
    ['unlockVault', ['pw', 'default'], 'unlock_vault', { profile: 'default', password: 'pw' }],
    ['unlockWithRecovery', ['rk'], 'unlock_with_recovery', { recoveryKey: 'rk' }],
    [
      'resetWithRecovery',
      ['rk', 'new', 'p'],
      'reset_with_recovery',
      { profile: 'p', recoveryKey: 'rk', newPassword: 'new' },
    ],
    ['checkRecoveryKey', ['rk'], 'check_recovery_key', { recoveryKey: 'rk' }],
    ['devUnlock', [], 'dev_unlock', {}],
    ['lockVault', [], 'lock_vault', {}],
    ['isUnlocked', [], 'is_unlocked', {}],
    ['resetVault', [], 'reset_vault', {}],
    ['listProfiles', [], 'list_profiles', {}],
    ['createProfile', ['Ann', 'child'], 'create_profile', { name: 'Ann', role: 'child' }],
    ['deleteProfile', ['x'], 'delete_profile', { id: 'x' }],
    ['listItems', [], 'list_items', {}],
    ['getItem', ['i'], 'get_item', { id: 'i' }],
    ['saveItem', [undefined, record], 'save_item', { record }],
    ['saveItem', [null, record], 'save_item', { id: null, record }],
    ['saveItem', ['i', record], 'save_item', { id: 'i', record }],
    ['deleteItem', ['i'], 'delete_item', { id: 'i' }],
    ['addAttachment', ['i', '/f', 'docs'], 'add_attachment', { itemId: 'i', src: '/f', category: 'docs' }],
    ['getAttachment', ['a'], 'get_attachment', { attId: 'a' }],
    ['saveAttachment', ['a', '/d'], 'save_attachment', { attId: 'a', dest: '/d' }],
    ['removeAttachment', ['i', 'a'], 'remove_attachment', { itemId: 'i', attId: 'a' }],
    ['exportEncrypted', ['/d'], 'export_encrypted', { dest: '/d' }],
    ['exportPlaintext', ['/d', 'csv'], 'export_plaintext', { dest: '/d', format: 'csv' }],
    ['importItems', ['/s', 'auto'], 'import_items', { src: '/s', format: 'auto' }],
    ['previewImport', ['/s', 'auto'], 'preview_import', { src: '/s', format: 'auto' }],
    ['commitImport', [[record]], 'commit_import', { items: [record] }],
    ['moveItems', [[], 'f'], 'move_items', { ids: [], folder: 'f' }],
    ['setArchived', ['i', true], 'set_archived', { id: 'i', archived: true }],
    ['findDuplicates', [], 'find_duplicates', {}],
    ['audit', [], 'audit_passwords', {}],
    ['totpStatus', [], 'totp_status', {}],
    ['totpEnable', ['s', '123456'], 'totp_enable', { secret: 's', code: '123456' }],
    ['totpCheck', ['123456', 'p'], 'totp_check', { profile: 'p', code: '123456' }],
    ['totpDisable', [], 'totp_disable', {}],
    ['getMeta', [], 'get_meta', {}],
    ['saveMeta', [{ members: [], folders: [] }], 'save_meta', { meta: { members: [], folders: [] } }],
    ['removeEntry', ['e'], 'remove_entry', { id: 'e' }],
    ['bridgeStatus', [], 'bridge_status', {}],
    ['bridgeSetEnabled', [false], 'bridge_set_enabled', { enabled: false }],
    ['regenerateRecoveryKey', [], 'regenerate_recovery_key', {}],
    ['pairStart', [], 'pair_start', {}],
    ['pairStart', ['Phone'], 'pair_start', { name: 'Phone' }],
    ['listDevices', [], 'list_devices', {}],
    ['removeDevice', ['d'], 'remove_device', { id: 'd' }],
    ['wipeDevice', ['d'], 'wipe_device', { id: 'd' }],
  ];

  it.each(cases)('%s(%j) calls %s with %j', async (wrapper, args, name, sent) => {
    fake = installFakePlatform();
    const fn = (commandClient as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[wrapper];
    await fn(...args);
    expect(fake.calls).toEqual([{ name, args: sent }]);
    // Absent means absent: the key itself is not there.
    expect(Object.keys(fake.calls[0].args)).toEqual(Object.keys(sent));
  });

  // The program's own table of commands (names, argument keys and kinds), as
  // the command layer writes it; a test on that side keeps this copy true.
  const table = new Map(commandTable.map((c) => [c.name, c.args]));
  const fitsKind: Record<string, (v: unknown) => boolean> = {
    text: (v) => typeof v === 'string',
    optional_text: (v) => v === null || typeof v === 'string',
    flag: (v) => typeof v === 'boolean',
    text_list: (v) => Array.isArray(v) && v.every((e) => typeof e === 'string'),
    item_record: (v) => typeof v === 'object' && v !== null && !Array.isArray(v),
    meta: (v) => typeof v === 'object' && v !== null && !Array.isArray(v),
    item_records: (v) => Array.isArray(v),
  };

  it.each(cases)('%s(%j) sends what the program reads for %s', (_w, _a, name, sent) => {
    const args = table.get(name);
    expect(args, `${name} is a command of the program`).toBeDefined();
    for (const [key, value] of Object.entries(sent)) {
      const arg = args!.find((a) => a.key === key);
      expect(arg, `${name} reads ${key}`).toBeDefined();
      expect(fitsKind[arg!.kind](value), `${key} as ${arg!.kind}`).toBe(true);
    }
    for (const arg of args!) {
      if (arg.kind !== 'optional_text') {
        expect(Object.keys(sent), `${name} always sends ${arg.key}`).toContain(arg.key);
      }
    }
  });

  it('covers every command of the program but the two the page never wraps', () => {
    const wrapped = new Set(cases.map((c) => c[2]));
    const unwrapped = commandTable.map((c) => c.name).filter((n) => !wrapped.has(n));
    expect(unwrapped).toEqual(['read_sync_log', 'clear_sync_log']);
  });

  it('has one wrapper for each command the page calls, each with its cases above', () => {
    const wrappers = new Set(cases.map((c) => c[0]));
    const called = new Set(cases.map((c) => c[2]));
    expect(Object.keys(commandClient).sort()).toEqual([...wrappers].sort());
    expect(wrappers.size).toBe(called.size);
  });

  it('resolves with the result and rejects with the error text unchanged', async () => {
    fake = installFakePlatform().answer('list_items', []).refuse('get_item', 'Vault is locked.');
    await expect(commandClient.listItems()).resolves.toEqual([]);
    await expect(commandClient.getItem('x')).rejects.toBe('Vault is locked.');
  });

  it('rejects with a text when no program is there to answer', async () => {
    await expect(commandClient.isUnlocked()).rejects.toBe('The application is not reachable from this page.');
  });
});
