import { useEffect, useRef } from 'react';

// A plain repeating timer: calls at once and then every `periodMs`, hidden or
// not, while `enabled`. Answers after a restart or unmount are dropped, and
// failures are ignored. `key` restarts it when it changes.
export function useRepeatingCall<T>(
  enabled: boolean,
  fn: () => Promise<T>,
  onAnswer: (answer: T) => void,
  periodMs: number,
  key: unknown = null,
): void {
  const fnRef = useRef(fn);
  const answerRef = useRef(onAnswer);
  fnRef.current = fn;
  answerRef.current = onAnswer;

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const call = () => {
      fnRef
        .current()
        .then((answer) => {
          if (live) answerRef.current(answer);
        })
        .catch(() => {});
    };
    call();
    const timer = window.setInterval(call, periodMs);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [enabled, periodMs, key]);
}
