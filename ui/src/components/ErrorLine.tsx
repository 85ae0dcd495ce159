import { useEffect, useRef } from 'preact/hooks';

/** A dialog's error line, absent while there is nothing to say. A long
 *  dialog may be scrolled away from it, so a new text is brought into view. */
export function ErrorLine({ text }: { text: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (text) line.current?.scrollIntoView?.({ block: 'nearest' });
  }, [text]);
  return text ? (
    <p ref={line} class="error-line" role="alert">
      {text}
    </p>
  ) : null;
}
