import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import type { Attachment } from '../../api/types';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { AttachmentsPanel } from './AttachmentsPanel';

const pdf: Attachment = { id: 'a1', name: 'scan.PDF', mime: 'application/pdf', size: 1536, category: '' };
const jpeg: Attachment = {
  id: 'a2',
  name: 'photo.JPEG',
  mime: 'image/jpeg',
  size: 1048576,
  category: 'Images',
};
const odd: Attachment = {
  id: 'a3',
  name: 'logo.png',
  mime: 'application/octet-stream',
  size: 1023,
  category: 'Taxes',
};

let fake: FakePlatform;
let flash: ReturnType<typeof vi.fn>;
let onChanged: ReturnType<typeof vi.fn>;
beforeEach(() => {
  fake = installFakePlatform().answer('get_attachment', 'AAAA');
  flash = vi.fn();
  onChanged = vi.fn();
});
afterEach(() => {
  cleanup();
  fake.remove();
});
const panel = (attachments: Attachment[]) =>
  render(<AttachmentsPanel itemId="item1" attachments={attachments} onChanged={onChanged} flash={flash} />);

describe('AttachmentsPanel', () => {
  it('shows both fixed categories with "No files yet" for an item without attachments', () => {
    panel([]);
    for (const name of ['Documents', 'Images']) {
      expect(within(screen.getByRole('group', { name })).getByText('No files yet')).toBeTruthy();
    }
  });

  it('lists cards by category with sizes; only image types get a thumbnail', async () => {
    panel([pdf, jpeg, odd]);
    expect(screen.getAllByRole('group').map((g) => g.getAttribute('aria-label'))).toEqual([
      'Documents',
      'Images',
      'Taxes',
    ]);
    expect(within(screen.getByRole('group', { name: 'Documents' })).getByText('2 KB')).toBeTruthy();
    expect(screen.getByText('1.0 MB')).toBeTruthy();
    expect(screen.getByText('1023 B')).toBeTruthy();
    await waitFor(() =>
      expect(document.querySelector('img')?.getAttribute('src')).toBe('data:image/jpeg;base64,AAAA'),
    );
    expect(document.querySelectorAll('img')).toHaveLength(1);
    expect(fake.sent('get_attachment')).toEqual([{ attId: 'a2' }]);
  });

  it.each([
    ['/home/ann/scan.PDF', 'Documents', '   ', 'Documents'],
    ['C:\\pics\\photo.JPEG', 'Images', 'Images', 'Images'],
    ['/home/ann/return.pdf', 'Documents', ' Taxes ', 'Taxes'],
  ])('adding %s proposes %s; answered %j it files under %s', async (path, proposed, answer, category) => {
    panel([]);
    fake.dialogAnswers.push(path);
    fake.promptAnswers.push(answer);
    const prompt = vi.spyOn(fake, 'prompt');
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect(prompt).toHaveBeenCalledWith('Folder for this file (Documents, Images, or a new name):', proposed);
    expect(fake.sent('add_attachment')).toEqual([{ itemId: 'item1', src: path, category }]);
    expect(flash).toHaveBeenCalledWith('Attachment added');
  });

  it.each([
    ['That file is over the 15 MB attachment limit.', 'That file is over the 15 MB attachment limit.'],
    [new Error('disk gone'), 'disk gone'],
    [42, 'Could not add the file.'],
  ])('a refused add (%j) shows %j', async (error, text) => {
    panel([]);
    fake.dialogAnswers.push('/big.bin');
    fake.promptAnswers.push('');
    fake.refuse('add_attachment', error);
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(onChanged).not.toHaveBeenCalled();
  });

  it('stops without a command when the dialog or the prompt is cancelled', async () => {
    panel([]);
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    fake.dialogAnswers.push('/a.txt');
    fake.promptAnswers.push(null);
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    await waitFor(() => expect(fake.prompts).toHaveLength(1));
    expect(fake.commands()).toEqual([]);
  });

  it('saves to the chosen path, and says when it could not', async () => {
    panel([pdf]);
    fake.dialogAnswers.push('/tmp/out.pdf', '/tmp/out2.pdf');
    fireEvent.click(screen.getByRole('button', { name: 'Download scan.PDF' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('Saved'));
    expect(fake.sent('dialog.save')[0]).toEqual({ defaultPath: 'scan.PDF' });
    expect(fake.sent('save_attachment')).toEqual([{ attId: 'a1', dest: '/tmp/out.pdf' }]);
    fake.refuse('save_attachment', 'No space left on device');
    fireEvent.click(screen.getByRole('button', { name: 'Download scan.PDF' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('Could not save the file.'));
  });

  it('removes only after the native confirm says OK', async () => {
    panel([pdf]);
    fake.confirmAnswers.push(false, true);
    fireEvent.click(screen.getByRole('button', { name: 'Remove scan.PDF' }));
    await waitFor(() =>
      expect(fake.confirms).toEqual(['Remove "scan.PDF"? This deletes it from your vault.']),
    );
    expect(fake.confirmKinds).toEqual(['warning']);
    expect(fake.sent('remove_attachment')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove scan.PDF' }));
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect(fake.sent('remove_attachment')).toEqual([{ itemId: 'item1', attId: 'a1' }]);
    fake.confirmAnswers.push(true);
    fake.refuse('remove_attachment', 'Item not found.');
    fireEvent.click(screen.getByRole('button', { name: 'Remove scan.PDF' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('Could not remove the file.'));
  });
});
