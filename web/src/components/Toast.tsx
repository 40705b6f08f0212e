import { useEffect, useState } from 'preact/hooks';

/** How long a toast text stays on screen. */
export const TOAST_MS = 4000;

/**
 * The frame's one message line: a new non-empty text starts a 4 s timer that
 * clears it; a different text restarts the timer, the same text changes
 * nothing.
 */
export function useToast(): [string, (text: string) => void] {
  const [text, setText] = useState('');
  useEffect(() => {
    if (!text) return;
    const timer = setTimeout(() => setText(''), TOAST_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return [text, setText];
}

// Above every dialog of the screens, and wrapping a long word rather than
// widening the page. It only tells: a click on it goes to what lies beneath
// (a row of My jobs at the bottom of the window stays usable).
export function Toast({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div
      role="status"
      class="pointer-events-none absolute bottom-4 left-1/2 z-[100] w-max max-w-[calc(100%-2rem)] -translate-x-1/2 rounded-lg border border-[var(--line)] bg-[var(--bg-elev)] px-4 py-2 text-sm wrap-anywhere shadow-xl"
    >
      {text}
    </div>
  );
}
