// The JSON shapes the application's commands take and answer.

export type ItemKind = 'login' | 'card' | 'note' | 'identity';

export interface CustomField {
  label: string;
  value: string;
  secret: boolean;
}

export interface Attachment {
  id: string;
  name: string;
  mime: string;
  size: number;
  category: string;
}

export interface ItemRecord {
  schema: number;
  kind: ItemKind;
  title: string;
  username: string;
  password: string;
  url: string;
  notes: string;
  totp: string;
  custom: CustomField[];
  attachments: Attachment[];
  tags: string[];
  favorite: boolean;
  archived: boolean;
  folder: string;
  created_at: number;
  updated_at: number;
}

export interface FolderEntry {
  id: string;
  name: string;
}

export interface Meta {
  members: FolderEntry[];
  folders: FolderEntry[];
}

export interface ItemSummary {
  id: string;
  kind: ItemKind;
  title: string;
  username: string;
  url: string;
  favorite: boolean;
  archived: boolean;
  folder: string;
  updated_at: number;
}

export interface AuditIssue {
  id: string;
  title: string;
  weak: boolean;
  reused: boolean;
}

export interface AuditReport {
  total: number;
  weak: number;
  reused: number;
  strong: number;
  issues: AuditIssue[];
}

export interface DuplicateEntry {
  id: string;
  title: string;
  username: string;
  url: string;
  updated_at: number;
  password_len: number;
}

export interface DuplicateGroup {
  key: string;
  domain: string;
  items: DuplicateEntry[];
  passwords_differ: boolean;
}

export interface ProfileInfo {
  id: string;
  name: string;
  role: string;
  has_vault: boolean;
}

export interface DeviceInfo {
  id: string;
  name: string;
  status: string;
  paired_at: number;
  last_seen: number;
}

export interface PairingInfo {
  code: string;
  ip: string;
  port: number;
  device_id: string;
}

export interface VaultStatus {
  exists: boolean;
}

export interface ItemCount {
  item_count: number;
}

export interface CreatedVault {
  item_count: number;
  recovery_key: string;
}
