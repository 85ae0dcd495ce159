// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { deviceSyncText } from './devices';

const NOW = 1_800_000_000_000;
const ago = (seconds: number) => NOW / 1000 - seconds;

describe('deviceSyncText', () => {
  it.each([
    ['a wiped phone, whenever it was seen', { status: 'wiped', last_seen: ago(20) }, 'wipe pending'],
    ['a wiped phone never seen', { status: 'wiped', last_seen: 0 }, 'wipe pending'],
    ['a phone never seen', { status: 'active', last_seen: 0 }, 'not synced yet'],
    ['20 s ago', { status: 'active', last_seen: ago(20) }, 'synced just now'],
    ['29 s ago (under half a minute)', { status: 'active', last_seen: ago(29) }, 'synced just now'],
    ['30 s ago (half a minute goes up)', { status: 'active', last_seen: ago(30) }, 'synced 1 min ago'],
    ['90 s ago', { status: 'active', last_seen: ago(90) }, 'synced 2 min ago'],
    ['59 min 20 s ago', { status: 'active', last_seen: ago(59 * 60 + 20) }, 'synced 59 min ago'],
    ['59 min 30 s ago', { status: 'active', last_seen: ago(59 * 60 + 30) }, 'synced 1 h ago'],
    ['89 min ago', { status: 'active', last_seen: ago(89 * 60) }, 'synced 1 h ago'],
    ['90 min ago', { status: 'active', last_seen: ago(90 * 60) }, 'synced 2 h ago'],
    ['23 h 29 min ago', { status: 'active', last_seen: ago((23 * 60 + 29) * 60) }, 'synced 23 h ago'],
    ['23 h 30 min ago', { status: 'active', last_seen: ago((23 * 60 + 30) * 60) }, 'synced 1 d ago'],
    ['30 h ago', { status: 'active', last_seen: ago(30 * 3600) }, 'synced 1 d ago'],
    ['36 h ago', { status: 'active', last_seen: ago(36 * 3600) }, 'synced 2 d ago'],
    ['ahead of this clock', { status: 'active', last_seen: ago(-600) }, 'synced just now'],
  ])('%s', (_what, device, text) => {
    expect(deviceSyncText(device, NOW)).toBe(text);
  });

  it('reads an absent last contact as never', () => {
    expect(deviceSyncText({ status: 'active' } as { status: string; last_seen: number }, NOW)).toBe(
      'not synced yet',
    );
  });
});
