import { describe, expect, it } from 'vitest';
import type { Attachment } from '../api/types';
import { defaultCategory, formatSize, sections } from './attachments';
import { websiteAddress } from './website';
import { kindInfo, newItemRecord } from './items';

describe('attachments', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [15728640, '15.0 MB'],
  ])('%i bytes read %s', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it.each([
    ['/home/ann/scan.PDF', 'Documents'],
    ['C:\\Users\\ann\\photo.JPEG', 'Images'],
    ['/tmp/logo.svg', 'Images'],
    ['/tmp/a.b/README', 'Documents'],
    ['/tmp/png', 'Images'],
    ['/tmp/archive.png.zip', 'Documents'],
  ])('%s proposes %s', (path, category) => {
    expect(defaultCategory(path)).toBe(category);
  });

  const att = (id: string, category: string): Attachment => ({
    id,
    name: id,
    mime: 'text/plain',
    size: 1,
    category,
  });
  it('groups the fixed categories first, then others in the order first met', () => {
    const got = sections([
      att('a', 'Taxes'),
      att('b', ''),
      att('c', 'Images'),
      att('d', 'Car'),
      att('e', 'Taxes'),
    ]);
    expect(got.map((s) => [s.name, s.attachments.map((a) => a.id)])).toEqual([
      ['Documents', ['b']],
      ['Images', ['c']],
      ['Taxes', ['a', 'e']],
      ['Car', ['d']],
    ]);
    expect(sections([]).map((s) => [s.name, s.attachments.length])).toEqual([
      ['Documents', 0],
      ['Images', 0],
    ]);
  });
});

describe('website address', () => {
  it.each([
    ['example.com', 'https://example.com'],
    ['HTTP://Example.com/x', 'HTTP://Example.com/x'],
    ['https://github.com', 'https://github.com'],
    ['example.com:8443/login', 'https://example.com:8443/login'],
    ['localhost:3000', 'https://localhost:3000'],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,hi', null],
    ['', null],
  ])('%j opens %j', (url, opened) => {
    expect(websiteAddress(url)).toBe(opened);
  });
});

describe('item kinds', () => {
  it('falls back to the login entry for an unknown kind', () => {
    expect(kindInfo('passport')).toEqual({ key: 'login', label: 'Login', plural: 'Logins' });
  });
  it('starts a new record with every field in order', () => {
    expect(Object.keys(newItemRecord('card'))).toEqual([
      'schema',
      'kind',
      'title',
      'username',
      'password',
      'url',
      'notes',
      'totp',
      'custom',
      'attachments',
      'tags',
      'favorite',
      'archived',
      'folder',
      'created_at',
      'updated_at',
    ]);
    expect(newItemRecord('card')).toMatchObject({ schema: 1, kind: 'card', custom: [], favorite: false });
  });
});
