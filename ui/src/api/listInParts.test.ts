import { describe, expect, it } from 'vitest';
import { listReader } from './listInParts';

const item = (n: number, title = `Site ${n}`) => ({
  id: `id-${n}`,
  kind: 'login',
  title,
  username: `user${n}`,
  url: '',
  favorite: n % 3 === 0,
  archived: false,
  folder: '',
  updated_at: n,
});

// The text fed as it grows, cut after each of `cuts` characters until the
// reader wants no more, then whole.
function readInParts(text: string, cuts: number[]) {
  const heads: unknown[][] = [];
  const read = listReader<unknown>((head) => heads.push(head));
  for (const at of cuts) if (read(text.slice(0, at), false) === true) break;
  return { value: read(text, true), heads };
}

describe('listReader', () => {
  const list = JSON.stringify(Array.from({ length: 40 }, (_, n) => item(n)));
  const long = JSON.stringify(Array.from({ length: 2000 }, (_, n) => item(n)));
  const tricky = JSON.stringify([
    item(1, 'ends in },{'),
    item(2, 'a "quoted" },{"id":"x"} \\'),
    item(3, 'ünïcödé ✓'),
    item(4),
  ]);
  // name, answer text, where the growing text is cut
  const cases: [string, string, number[]][] = [
    ['many parts', list, [1, 50, 51, 300, 301, 302, 900, list.length - 1]],
    ['one part, then whole', list, [list.length >> 1]],
    ['no parts', list, []],
    ['longer than the start it reads early', long, [70000, 200000, long.length - 1]],
    ['cuts inside the text values', tricky, Array.from({ length: tricky.length }, (_, i) => i)],
    ['an empty list', '[]', [1]],
    ['not objects', '[1,2,[3,{"a":4}],"},{\\""]', [5, 12]],
    ['an object', '{"items":[{"a":1},{"b":2}]}', [12, 20]],
    ['nested objects', '[{"a":{"b":1},"c":[{"d":2},{"e":3}]},{"f":4}]', [10, 20, 30, 40]],
  ];
  it.each(cases)('gives what one parse of the whole gives, and only its start early: %s', (_, text, cuts) => {
    const { value, heads } = readInParts(text, cuts);
    expect(value).toEqual(JSON.parse(text));
    for (const head of heads) expect(head).toEqual((value as unknown[]).slice(0, head.length));
  });

  it('shows no start cut inside a text value', () => {
    // The only `},{"` within the first part ends a title.
    const text = JSON.stringify([item(1, 'a},{'), item(2)]);
    expect(readInParts(text, [text.indexOf('"username"') + 2]).heads).toEqual([]);
  });

  it('hands over the first elements once, as soon as a part holds any', () => {
    const { value, heads } = readInParts(list, [10, 400, 800, 1600]);
    expect(heads).toHaveLength(1);
    const head = heads[0];
    expect(head.length).toBeGreaterThan(0);
    expect(head).toEqual((value as unknown[]).slice(0, head.length));
  });

  it('reads only the start early, however much has come', () => {
    const { value, heads } = readInParts(long, [long.length - 1]);
    expect(heads[0].length).toBeLessThan(1000);
    expect(heads[0]).toEqual((value as unknown[]).slice(0, heads[0].length));
    expect(value).toHaveLength(2000);
  });

  it('hands over nothing for an answer that came whole', () => {
    expect(readInParts(list, []).heads).toEqual([]);
  });

  it('fails on a text that is not JSON, as one parse would', () => {
    const broken = list.slice(0, -1) + ',]';
    expect(() => readInParts(broken, [300, 900])).toThrow(SyntaxError);
    expect(() => readInParts(list + 'x', [300])).toThrow(SyntaxError);
    expect(() => readInParts('', [])).toThrow(SyntaxError);
  });
});
