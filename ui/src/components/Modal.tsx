import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { X } from 'lucide-preact';
import { common } from '../texts';
import { cycleFocus } from './focusCycle';

// Modals open over each other; Escape and the backdrop reach only the one on
// top, so closing a question never closes the dialog that asked it.
const stack: object[] = [];

/** Whether any modal is open. */
export const modalOpen = () => stack.length > 0;
// While a modal is open the toasts move to the top of the window, clear of
// every dialog's buttons.
const markOpen = () => document.documentElement.toggleAttribute('data-modal-open', stack.length > 0);

export interface ModalProps {
  /** The accessible name; the visible title when `title` is not given. */
  label: string;
  title?: ComponentChildren;
  /** Escape, the backdrop and the close button call it; without it the
   *  modal stays until one of its own buttons ends it. */
  onDismiss?: () => void;
  /** Draws the close button in the head (with `onDismiss`). */
  closeButton?: boolean;
  /** For a while nothing may close the modal: the close button stays in
   *  view but disabled, and Escape and the backdrop do nothing. */
  closeDisabled?: boolean;
  /** Width limit in pixels. */
  width?: number;
  class?: string;
  /** A class for the backdrop too (a long list under a blur costs a
   *  software-drawn window every frame). */
  backdropClass?: string;
  children: ComponentChildren;
  foot?: ComponentChildren;
}

/** The shared modal frame: backdrop, head with title and close button,
 *  body and foot. Takes the focus when it opens and gives it back after. */
export function Modal({
  label,
  title,
  onDismiss,
  closeButton = true,
  closeDisabled = false,
  width,
  children,
  foot,
  backdropClass,
  ...rest
}: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  const dismiss = useRef(onDismiss);
  dismiss.current = closeDisabled ? undefined : onDismiss;

  // Before the first paint: a modal on screen already answers Escape, and
  // takes its place on the stack before any modal opened over it.
  useLayoutEffect(() => {
    const token = {};
    stack.push(token);
    markOpen();
    const before = document.activeElement as HTMLElement | null;
    const el = box.current;
    if (el && !el.contains(document.activeElement)) {
      const first = el.querySelector<HTMLElement>(
        '[data-autofocus], input, textarea, select, .modal-foot button',
      );
      (first ?? el).focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== token) return;
      if (e.key === 'Escape' && dismiss.current) {
        e.preventDefault();
        e.stopPropagation();
        dismiss.current();
      } else if (e.key === 'Tab' && el) {
        // Tab and Shift+Tab go round the topmost modal, never to the page
        // behind it.
        cycleFocus(e, el);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      stack.splice(stack.indexOf(token), 1);
      markOpen();
      if (before && document.contains(before)) before.focus();
    };
  }, []);

  return (
    <div
      class={backdropClass ? `backdrop ${backdropClass}` : 'backdrop'}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) dismiss.current?.();
      }}
    >
      <div
        ref={box}
        class={`modal ${rest.class ?? ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={width ? { maxWidth: `${width}px` } : undefined}
      >
        <div class="modal-head">
          <h2 class="modal-title">{title ?? label}</h2>
          {closeButton && onDismiss && (
            <button
              type="button"
              class="icon-btn"
              aria-label={common.close}
              disabled={closeDisabled}
              onClick={() => dismiss.current?.()}
            >
              <X size={18} aria-hidden="true" />
            </button>
          )}
        </div>
        <div class="modal-body">{children}</div>
        {foot && <div class="modal-foot">{foot}</div>}
      </div>
    </div>
  );
}
