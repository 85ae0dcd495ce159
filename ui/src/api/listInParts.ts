// A long list answer read as its text arrives, so that the first rows can
// be drawn from the start of it while the rest is still on its way.
//
// The answer is compact JSON: an array of objects. Between two elements
// the text reads `},{"`; the start of the list is cut there and parsed as
// an array of its own. The same four characters can stand at the end of a
// text value (a title ending in "},{"); a start cut there ends inside an
// open text and fails to parse, and is then not shown. Whatever the start
// gave, the value handed back is one JSON.parse of the whole text, which
// parses the start again: that costs less than joining the rest to it.
//
// Only the start is parsed early: parsing each part as it comes would
// hold the window's thread, which also takes the answer's bytes in, and
// the whole list would come later.

const BETWEEN = '},{"';
// About the first three hundred items: more than a tall window shows, even
// under a filter that leaves one item in ten.
const HEAD_CHARS = 1 << 16;

/** Reads one answer: `read(text, false)` with the text that has come so
 *  far, until it answers true (it wants no more), then `read(text, true)`
 *  with the whole text, which answers JSON.parse(text). `onHead` is called
 *  once, with the first elements, when the answer came in more than one
 *  part and its start parsed. */
export function listReader<T>(onHead: (head: T[]) => void): (text: string, whole: boolean) => unknown {
  let enough = false;
  return (text, whole) => {
    if (whole) return JSON.parse(text) as unknown;
    if (enough || text.length === 0) return enough;
    if (text[0] !== '[') return (enough = true);
    let cut = text.lastIndexOf(BETWEEN, HEAD_CHARS);
    if (cut < 1) cut = text.indexOf(BETWEEN, HEAD_CHARS);
    if (cut < 1) return false;
    enough = true;
    let head: T[];
    try {
      head = JSON.parse(text.slice(0, cut + 1) + ']') as T[];
    } catch {
      return true;
    }
    onHead(head);
    return true;
  };
}

/** A list on its way: the whole of it, and its first elements where those
 *  come before it. */
export interface ListOnItsWay<T> {
  whole: Promise<T[]>;
  /** `show` is handed the first elements once they have come (at once if
   *  they have), and never if the list comes whole. */
  onHead(show: (head: T[]) => void): void;
}

export function listOnItsWay<T>(ask: (onHead: (head: T[]) => void) => Promise<T[]>): ListOnItsWay<T> {
  let head: T[] | null = null;
  let show: ((head: T[]) => void) | null = null;
  const whole = ask((first) => {
    head = first;
    show?.(first);
  });
  return {
    whole,
    onHead(next) {
      show = next;
      if (head) next(head);
    },
  };
}
