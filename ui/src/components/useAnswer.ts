import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../lib/errors';

export type Answer<T> = { value: T } | { error: string } | null;

/** Asks the program once when the screen opens and again on `reload`:
 *  null while waiting, then the answer or the text of the refusal (the
 *  program's sentence, else `fallback`). A late answer after the screen is
 *  gone is dropped. */
export function useAnswer<T>(ask: () => Promise<T>, fallback: string) {
  const [answer, setAnswer] = useState<Answer<T>>(null);
  const alive = useRef(true);
  const asker = useRef(ask);
  asker.current = ask;

  // `quiet`: the last answer stays on screen while the new one comes, and
  // stays when the new one is refused (what it showed is still worth more
  // than the refusal; the caller says what failed).
  const reload = useCallback(
    (quiet = false) => {
      if (!quiet) setAnswer(null);
      asker.current().then(
        (value) => alive.current && setAnswer({ value }),
        (e) =>
          alive.current &&
          setAnswer((last) => (quiet && last && 'value' in last ? last : { error: errorText(e, fallback) })),
      );
    },
    [fallback],
  );

  useEffect(() => {
    alive.current = true;
    reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  return { answer, reload, alive };
}
