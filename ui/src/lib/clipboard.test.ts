import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { clearClipboard, copySecret, copyText } from './clipboard';

let fake: FakePlatform;
beforeEach(() => {
  fake = installFakePlatform();
});
afterEach(() => {
  fake.remove();
  vi.useRealTimers();
});

describe('clipboard', () => {
  it('copies through the program and clears from a timer 25 s later', async () => {
    vi.useFakeTimers();
    await copySecret('hunter2!');
    expect(fake.clipboard).toBe('hunter2!');
    await vi.advanceTimersByTimeAsync(24_999);
    expect(fake.clipboard).toBe('hunter2!');
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.clipboard).toBe('');
  });

  it('tells the program which copies are secrets, and when the page clears them', async () => {
    vi.useFakeTimers();
    await copySecret('hunter2!');
    await copyText('alice@example.com');
    await vi.advanceTimersByTimeAsync(25_000);
    expect(fake.sent('clipboard.write_text')).toEqual([
      { text: 'hunter2!', clearAfterMs: 25_000 },
      { text: 'alice@example.com' },
      { text: '' },
    ]);
  });

  it('a second secret gets its full 25 s; one the fallback copied leaves the first clear due', async () => {
    vi.useFakeTimers();
    await copySecret('first');
    await vi.advanceTimersByTimeAsync(20_000);
    await copySecret('second');
    await vi.advanceTimersByTimeAsync(24_999);
    expect(fake.clipboard).toBe('second');
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.clipboard).toBe('');

    await copySecret('third');
    await vi.advanceTimersByTimeAsync(20_000);
    fake.clipboardRefused = true;
    document.execCommand = vi.fn(() => true);
    await copySecret('fourth');
    fake.clipboardRefused = false;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(fake.clipboard).toBe('');
  });

  it('falls back to the copy command, and removes its text area again', async () => {
    fake.clipboardRefused = true;
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    let selected = '';
    exec.mockImplementation(() => {
      selected = document.querySelector('textarea')?.value ?? '';
      return true;
    });
    await copyText('octo');
    expect(exec).toHaveBeenCalledWith('copy');
    expect(document.querySelectorAll('textarea')).toHaveLength(0);
    expect(selected).toBe('octo');
    exec.mockImplementation(() => {
      throw new Error('no');
    });
    await expect(copyText('x')).resolves.toBe(false);
    expect(document.querySelectorAll('textarea')).toHaveLength(0);
    await expect(clearClipboard()).resolves.toBe(false);
  });
});
