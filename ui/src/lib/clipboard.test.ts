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
