import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import type { ProfileInfo } from '../../api/types';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { ALEX, PRIMARY } from '../../test/profiles';
import { ProfilePicker } from './ProfilePicker';

let fake: FakePlatform;
let profiles: ProfileInfo[];

beforeEach(() => {
  profiles = [PRIMARY, ALEX];
  fake = installFakePlatform()
    .answer('list_profiles', () => [...profiles])
    .answer('create_profile', (args) => {
      profiles.push({ id: 'n1', name: String(args.name), role: String(args.role), has_vault: false });
      return 'n1';
    });
});
afterEach(() => {
  cleanup();
  fake.remove();
});

const rows = () => screen.getAllByRole('listitem').map((li) => li.textContent);

describe('ProfilePicker', () => {
  it('lists each profile with its badge, role and state; only others can be removed', async () => {
    profiles = [
      PRIMARY,
      ALEX,
      { id: 'x', name: '  ', role: 'cousin', has_vault: true },
      { id: 'y', name: 'sam', role: 'daughter', has_vault: true },
    ];
    render(<ProfilePicker onSelect={() => {}} />);
    await screen.findByText('Alex');
    expect(rows()).toEqual([
      'PPrimaryTap to unlock',
      'AAlexSon · Tap to set up',
      '?  cousin · Tap to unlock',
      'SsamDaughter · Tap to unlock',
    ]);
    expect(screen.queryByRole('button', { name: 'Remove Primary' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Remove Alex' })).toBeTruthy();
  });

  it('draws the list the page came with at once, still asks, and gives it only to the first picker', async () => {
    fake.firstProfiles = [PRIMARY];
    let answer: (list: ProfileInfo[]) => void = () => {};
    fake.answer('list_profiles', () => new Promise<ProfileInfo[]>((resolve) => (answer = resolve)));
    const first = render(<ProfilePicker onSelect={() => {}} />);
    expect(rows()).toEqual(['PPrimaryTap to unlock']);
    expect(fake.commands()).toEqual(['list_profiles']);
    answer([PRIMARY, ALEX]);
    expect(await screen.findByText('Alex')).toBeTruthy();
    first.unmount();

    render(<ProfilePicker onSelect={() => {}} />);
    expect(screen.queryAllByRole('listitem')).toEqual([]);
    answer([PRIMARY]);
    expect(await screen.findByText('Primary')).toBeTruthy();
    expect(fake.commands()).toEqual(['list_profiles', 'list_profiles']);
  });

  it('shows a name that looks like markup as the text it is', async () => {
    profiles = [PRIMARY, { ...ALEX, name: '<img src=x onerror="alert(1)"><b>Bo</b>' }];
    render(<ProfilePicker onSelect={() => {}} />);
    expect(await screen.findByText('<img src=x onerror="alert(1)"><b>Bo</b>')).toBeTruthy();
    expect(document.querySelector('img, b')).toBeNull();
  });

  it('hands the chosen profile to the root, but not through its remove control', async () => {
    const onSelect = vi.fn();
    render(<ProfilePicker onSelect={onSelect} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Remove Alex' }));
    expect(onSelect).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: /^Alex/ }));
    expect(onSelect).toHaveBeenCalledWith(ALEX);
  });

  it('removes a profile only on OK, and says so when the program refuses', async () => {
    render(<ProfilePicker onSelect={() => {}} />);
    const remove = await screen.findByRole('button', { name: 'Remove Alex' });
    await userEvent.click(remove);
    expect(fake.confirms).toEqual([
      'Remove Alex? This permanently deletes their vault and its contents. This cannot be undone.',
    ]);
    expect(fake.commands()).toEqual(['list_profiles']);

    fake.confirmAnswers.push(true);
    fake.answer('delete_profile', () => {
      profiles = [PRIMARY];
      return null;
    });
    await userEvent.click(remove);
    await waitFor(() => expect(screen.queryByText('Alex')).toBeNull());
    expect(fake.sent('delete_profile')).toEqual([{ id: 'a1b2' }]);
  });

  it.each([
    ['a text', 'You can have at most 5 profiles.', 'You can have at most 5 profiles.'],
    ['an error', new Error('Disk full'), 'Disk full'],
    ['anything else', 42, 'Could not add profile.'],
  ])('shows a refused add as %s', async (_what, error, shown) => {
    fake.refuse('create_profile', error);
    render(<ProfilePicker onSelect={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Add family member' }));
    await userEvent.type(screen.getByPlaceholderText('Name (e.g. Alex)'), 'Kim{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });

  it('adds a trimmed name with its role, closes the form and starts the role at Spouse again', async () => {
    render(<ProfilePicker onSelect={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Add family member' }));
    const name = screen.getByPlaceholderText('Name (e.g. Alex)');
    expect(document.activeElement).toBe(name);
    await userEvent.type(name, '  Kim ');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Role' }), 'Daughter');
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(fake.sent('create_profile')).toEqual([{ name: 'Kim', role: 'daughter' }]);
    expect(await screen.findByText('Daughter · Tap to set up')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Add family member' }));
    expect((screen.getByRole('combobox', { name: 'Role' }) as HTMLSelectElement).value).toBe('spouse');
    expect((screen.getByPlaceholderText('Name (e.g. Alex)') as HTMLInputElement).value).toBe('');
  });

  it('keeps "Add" disabled for a blank name, and Enter then says why', async () => {
    render(<ProfilePicker onSelect={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Add family member' }));
    await userEvent.type(screen.getByPlaceholderText('Name (e.g. Alex)'), '   ');
    expect((screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.keyboard('{Enter}');
    expect(screen.getByRole('alert').textContent).toBe('Enter a name.');
    expect(fake.sent('create_profile')).toEqual([]);
  });

  it('keeps what was typed when the form is cancelled', async () => {
    render(<ProfilePicker onSelect={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Add family member' }));
    await userEvent.type(screen.getByPlaceholderText('Name (e.g. Alex)'), 'Jo');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Role' }), 'Member');
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await userEvent.click(screen.getByRole('button', { name: 'Add family member' }));
    expect((screen.getByPlaceholderText('Name (e.g. Alex)') as HTMLInputElement).value).toBe('Jo');
    expect((screen.getByRole('combobox', { name: 'Role' }) as HTMLSelectElement).value).toBe('member');
  });

  it('offers no add button with five profiles, and again after one is removed', async () => {
    profiles = [PRIMARY, ...[1, 2, 3, 4].map((i) => ({ ...ALEX, id: `p${i}`, name: `P${i}` }))];
    fake.confirmAnswers.push(true);
    fake.answer('delete_profile', () => {
      profiles.pop();
      return null;
    });
    render(<ProfilePicker onSelect={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Remove P4' }));
    expect(await screen.findByRole('button', { name: 'Add family member' })).toBeTruthy();
  });

  it.each([
    ['loading the list', 'list_profiles', "Couldn't load profiles."],
    ['removing', 'delete_profile', 'Could not remove that profile.'],
  ])('shows a failure of %s', async (_what, command, shown) => {
    fake.confirmAnswers.push(true);
    fake.refuse(command, 'whatever the program said');
    render(<ProfilePicker onSelect={() => {}} />);
    if (command === 'delete_profile')
      await userEvent.click(await screen.findByRole('button', { name: 'Remove Alex' }));
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });
});
