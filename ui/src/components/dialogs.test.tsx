import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { ConfirmDialog } from './ConfirmDialog';
import { PromptDialog } from './PromptDialog';
import { ToastHost, useToast } from './Toasts';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const backdrop = () => document.querySelector('.backdrop') as HTMLElement;

describe('ConfirmDialog', () => {
  it('shows the message with its line breaks and the buttons cancel, then confirm', () => {
    render(<ConfirmDialog title="Remove?" message={'One\n\nTwo'} onConfirm={() => {}} onCancel={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Remove?' })).toBeTruthy();
    expect(screen.getByText('One Two', { normalizer: (t) => t.replace(/\s+/g, ' ') }).textContent).toBe(
      'One\n\nTwo',
    );
    const foot = document.querySelector('.modal-foot')!;
    expect([...foot.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Cancel', 'OK']);
  });

  it.each([
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['the backdrop', () => fireEvent.mouseDown(backdrop())],
    ['the close button', () => userEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Cancel', () => userEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
  ])('counts %s as Cancel', async (_what, act) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog title="T" message="M" onConfirm={onConfirm} onCancel={onCancel} />);
    await act();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('confirms with its own label, and a click inside the box is not the backdrop', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        title="T"
        message="M"
        confirmLabel="Delete"
        danger
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    fireEvent.mouseDown(screen.getByText('M'));
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it('lets Escape reach only the topmost of two dialogs', async () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <ConfirmDialog title="Outer" message="" onConfirm={() => {}} onCancel={outer} />
        <ConfirmDialog title="Inner" message="" onConfirm={() => {}} onCancel={inner} />
      </>,
    );
    await userEvent.keyboard('{Escape}');
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  it('marks the page while a dialog is open, so toasts keep clear of its buttons', () => {
    const { unmount } = render(
      <ConfirmDialog title="T" message="M" onConfirm={() => {}} onCancel={() => {}} />,
    );
    expect(document.documentElement.hasAttribute('data-modal-open')).toBe(true);
    unmount();
    expect(document.documentElement.hasAttribute('data-modal-open')).toBe(false);
  });

  it('keeps Tab and Shift+Tab inside the topmost dialog and gives the focus back when it closes', async () => {
    const u = userEvent.setup();
    function Page({ open }: { open: boolean }) {
      return (
        <>
          <button type="button">Behind</button>
          {open && (
            <>
              <ConfirmDialog title="Outer" message="" onConfirm={() => {}} onCancel={() => {}} />
              <ConfirmDialog title="Inner" message="" onConfirm={() => {}} onCancel={() => {}} />
            </>
          )}
        </>
      );
    }
    const { rerender } = render(<Page open={false} />);
    screen.getByRole('button', { name: 'Behind' }).focus();
    rerender(<Page open />);
    const inner = screen.getByRole('dialog', { name: 'Inner' });
    within(inner).getByRole('button', { name: 'Cancel' }).focus();
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      await u.tab();
      seen.push(
        document.activeElement?.textContent || (document.activeElement?.getAttribute('aria-label') ?? ''),
      );
      expect(inner.contains(document.activeElement)).toBe(true);
    }
    expect(seen).toEqual(['OK', 'Close', 'Cancel', 'OK']);
    await u.tab({ shift: true });
    await u.tab({ shift: true });
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close');
    await u.tab({ shift: true });
    expect(document.activeElement?.textContent).toBe('OK');
    rerender(<Page open={false} />);
    expect(document.activeElement?.textContent).toBe('Behind');
  });
});

describe('PromptDialog', () => {
  it('opens with its text selected and submits it trimmed', async () => {
    const onSubmit = vi.fn();
    render(
      <PromptDialog
        title="Rename"
        label="New name"
        defaultValue="Work"
        onSubmit={onSubmit}
        onCancel={() => {}}
      />,
    );
    const input = screen.getByLabelText('New name') as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 4]);
    await userEvent.keyboard('  Home  {Enter}');
    expect(onSubmit).toHaveBeenCalledWith('Home');
  });

  it('never submits a blank text', async () => {
    const onSubmit = vi.fn();
    render(
      <PromptDialog
        title="Add folder"
        label="Folder name"
        confirmLabel="Add"
        onSubmit={onSubmit}
        onCancel={() => {}}
      />,
    );
    await userEvent.type(screen.getByLabelText('Folder name'), '   {Enter}');
    expect((screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(true);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it.each([
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['the backdrop', () => fireEvent.mouseDown(backdrop())],
    ['Cancel', () => userEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['the close button', () => userEvent.click(screen.getByRole('button', { name: 'Close' }))],
  ])('cancels on %s', async (_what, act) => {
    const onCancel = vi.fn();
    render(<PromptDialog title="T" onSubmit={() => {}} onCancel={onCancel} />);
    await act();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe('ToastHost', () => {
  function Flasher() {
    const flash = useToast();
    return (
      <>
        <button onClick={() => flash('First')}>first</button>
        <button onClick={() => flash('Second')}>second</button>
      </>
    );
  }

  it('gives a second toast its full time', async () => {
    vi.useFakeTimers();
    render(
      <ToastHost>
        <Flasher />
      </ToastHost>,
    );
    const status = screen.getByRole('status');
    fireEvent.click(screen.getByText('first'));
    expect(status.textContent).toBe('First');
    act(() => {
      vi.advanceTimersByTime(2_000);
    });
    fireEvent.click(screen.getByText('second'));
    act(() => {
      vi.advanceTimersByTime(2_000);
    });
    expect(status.textContent).toBe('Second');
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(status.textContent).toBe('');
  });
});
