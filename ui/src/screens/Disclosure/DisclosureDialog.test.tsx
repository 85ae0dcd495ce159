import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { DisclosureDialog } from './DisclosureDialog';

afterEach(cleanup);

describe('DisclosureDialog', () => {
  it('shows the notice with its non-breaking hyphens and no close button', () => {
    render(<DisclosureDialog onAck={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'How Quorvane keeps your vault private' });
    expect(dialog.textContent).toContain('zero\u2011knowledge');
    expect(dialog.textContent).toContain('"un\u2011share"');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['I understand']);
  });

  it.each([
    ['its button', () => userEvent.click(screen.getByRole('button', { name: 'I understand' })), 1],
    ['a fresh Enter', () => fireEvent.keyDown(document.body, { key: 'Enter' }), 1],
    ['a held Enter repeating', () => fireEvent.keyDown(document.body, { key: 'Enter', repeat: true }), 0],
    ['Escape', () => userEvent.keyboard('{Escape}'), 0],
    ['a backdrop click', () => fireEvent.mouseDown(document.querySelector('.backdrop')!), 0],
    ['a click inside', () => userEvent.click(screen.getByText('Please read this once')), 0],
  ])('is acknowledged by %s: %i times', async (_what, act, times) => {
    const onAck = vi.fn();
    render(<DisclosureDialog onAck={onAck} />);
    await act();
    expect(onAck).toHaveBeenCalledTimes(times);
  });
});
