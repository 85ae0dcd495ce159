import type { ComponentChildren } from 'preact';
import { createContext } from 'preact';
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';

/** How long a toast stays. */
export const TOAST_MS = 2_500;

type Flash = (text: string) => void;

const ToastContext = createContext<Flash>(() => {});

/** Holds the one toast line at the bottom of the window, announced to screen
 *  readers. Each toast has its own timer, which removes that toast only: a
 *  newer one stays its full time. */
export function ToastHost({ children, clearKey }: { children: ComponentChildren; clearKey?: unknown }) {
  const [toast, setToast] = useState<{ id: number; text: string } | null>(null);
  const next = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const flash = useCallback<Flash>((text) => {
    const id = next.current++;
    setToast({ id, text });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToast((shown) => (shown?.id === id ? null : shown));
    }, TOAST_MS);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  // A new `clearKey` (a lock) takes the toast away: what the vault said is
  // not for the screen that follows.
  useEffect(() => setToast(null), [clearKey]);

  return (
    <ToastContext.Provider value={flash}>
      {children}
      <div class="toasts" role="status" aria-live="polite">
        {toast && (
          <div class="toast" key={toast.id}>
            {toast.text}
          </div>
        )}
      </div>
    </ToastContext.Provider>
  );
}

/** The `flash` of the nearest ToastHost: shows a short notice. */
export function useToast(): Flash {
  return useContext(ToastContext);
}
