// One wrapper per application command. Each builds the camelCase argument
// object from its positional parameters, leaving out every parameter the
// caller left out, and hands back the pending answer unchanged.
import { platform } from './platform';
import type {
  Attachment,
  AuditReport,
  CreatedVault,
  DeviceInfo,
  DuplicateGroup,
  ItemCount,
  ItemRecord,
  ItemSummary,
  Meta,
  PairingInfo,
  ProfileInfo,
  VaultStatus,
} from './types';

function call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) sent[key] = value;
  }
  return platform.invoke<T>(name, sent);
}

export const commandClient = {
  vaultStatus: (profile?: string) => call<VaultStatus>('vault_status', { profile }),
  createVault: (password: string, profile?: string) =>
    call<CreatedVault>('create_vault', { profile, password }),
  unlockVault: (password: string, profile?: string) => call<ItemCount>('unlock_vault', { profile, password }),
  unlockWithRecovery: (recoveryKey: string, profile?: string) =>
    call<ItemCount>('unlock_with_recovery', { profile, recoveryKey }),
  resetWithRecovery: (recoveryKey: string, newPassword: string, profile?: string) =>
    call<ItemCount>('reset_with_recovery', { profile, recoveryKey, newPassword }),
  checkRecoveryKey: (recoveryKey: string, profile?: string) =>
    call<boolean>('check_recovery_key', { profile, recoveryKey }),
  devUnlock: () => call<ItemCount>('dev_unlock'),
  lockVault: () => call<null>('lock_vault'),
  isUnlocked: () => call<boolean>('is_unlocked'),
  resetVault: (profile?: string) => call<null>('reset_vault', { profile }),
  listProfiles: () => call<ProfileInfo[]>('list_profiles'),
  createProfile: (name: string, role: string) => call<string>('create_profile', { name, role }),
  deleteProfile: (id: string) => call<null>('delete_profile', { id }),
  /** `onHead`, when given, is handed the first items once, before the
   *  whole list, when the list comes in parts. */
  listItems: (onHead?: (head: ItemSummary[]) => void) =>
    onHead ? platform.invokeList<ItemSummary>('list_items', {}, onHead) : call<ItemSummary[]>('list_items'),
  getItem: (id: string) => call<ItemRecord>('get_item', { id }),
  saveItem: (id: string | null | undefined, record: ItemRecord) => call<string>('save_item', { id, record }),
  deleteItem: (id: string) => call<null>('delete_item', { id }),
  addAttachment: (itemId: string, src: string, category: string) =>
    call<Attachment>('add_attachment', { itemId, src, category }),
  getAttachment: (attId: string) => call<string>('get_attachment', { attId }),
  saveAttachment: (attId: string, dest: string) => call<null>('save_attachment', { attId, dest }),
  removeAttachment: (itemId: string, attId: string) => call<null>('remove_attachment', { itemId, attId }),
  exportEncrypted: (dest: string) => call<null>('export_encrypted', { dest }),
  exportPlaintext: (dest: string, format: string) => call<null>('export_plaintext', { dest, format }),
  importItems: (src: string, format: string) => call<number>('import_items', { src, format }),
  previewImport: (src: string, format: string) => call<ItemRecord[]>('preview_import', { src, format }),
  commitImport: (items: ItemRecord[]) => call<number>('commit_import', { items }),
  moveItems: (ids: string[], folder: string) => call<number>('move_items', { ids, folder }),
  setArchived: (id: string, archived: boolean) => call<null>('set_archived', { id, archived }),
  findDuplicates: () => call<DuplicateGroup[]>('find_duplicates'),
  audit: () => call<AuditReport>('audit_passwords'),
  totpStatus: (profile?: string) => call<boolean>('totp_status', { profile }),
  totpEnable: (secret: string, code: string, profile?: string) =>
    call<null>('totp_enable', { profile, secret, code }),
  totpCheck: (code: string, profile?: string) => call<boolean>('totp_check', { profile, code }),
  totpDisable: (profile?: string) => call<null>('totp_disable', { profile }),
  getMeta: () => call<Meta>('get_meta'),
  saveMeta: (meta: Meta) => call<null>('save_meta', { meta }),
  removeEntry: (id: string) => call<null>('remove_entry', { id }),
  bridgeStatus: () => call<boolean>('bridge_status'),
  bridgeSetEnabled: (enabled: boolean) => call<null>('bridge_set_enabled', { enabled }),
  regenerateRecoveryKey: () => call<string>('regenerate_recovery_key'),
  pairStart: (name?: string) => call<PairingInfo>('pair_start', { name }),
  listDevices: () => call<DeviceInfo[]>('list_devices'),
  removeDevice: (id: string) => call<null>('remove_device', { id }),
  wipeDevice: (id: string) => call<null>('wipe_device', { id }),
};

export type CommandClient = typeof commandClient;
