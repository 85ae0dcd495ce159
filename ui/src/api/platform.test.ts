import { afterEach, describe, expect, it } from 'vitest';
import { takeStartProfiles } from './platform';
import { ALEX, PRIMARY } from '../test/profiles';

afterEach(() => document.getElementById('start-data')?.remove());

function startPage(text: string) {
  const block = document.createElement('script');
  block.type = 'application/json';
  block.id = 'start-data';
  block.textContent = text;
  document.head.appendChild(block);
}

describe('the start page’s data', () => {
  it.each([
    ['the profiles', JSON.stringify({ profiles: [PRIMARY, ALEX] }), [PRIMARY, ALEX]],
    [
      'a name with markup',
      '{"profiles":[{"id":"x","name":"\\u003c/script>","role":"son","has_vault":false}]}',
      [{ id: 'x', name: '</script>', role: 'son', has_vault: false }],
    ],
    ['no profiles (the program could not list them)', '{}', null],
    ['profiles that are no list', '{"profiles":{}}', null],
    ['no JSON', '{"profiles":', null],
  ])('gives %s once, then nothing', (_what, text, expected) => {
    startPage(text);
    expect(takeStartProfiles()).toEqual(expected);
    expect(document.getElementById('start-data')).toBeNull();
    expect(takeStartProfiles()).toBeNull();
  });

  it('is nothing in a page that came without it', () => {
    expect(takeStartProfiles()).toBeNull();
  });
});
