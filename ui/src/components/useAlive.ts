import { useEffect, useRef } from 'preact/hooks';

/** False once the component is gone: a late answer checks it before it
 *  touches state. */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
