import { useEffect, useRef, useState } from 'react';
import { errorText } from './errorText';
import { sameAnswer } from './sameAnswer';
import { useDocumentVisible } from './useDocumentVisible';

export interface PollState<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
}

// Calls `fn` at once and then every `periodMs` while the document is visible.
// Calls may overlap; answers are applied in arrival order. A failure keeps
// the last answer. Hidden: nothing runs. Answers after unmount are dropped.
// A new `fn` identity does not restart the poll (the latest one is called).
// Without `keepEqual` every answer is a new `data` (a reader may count
// answers, as the live chart counts snapshots).
export function usePolling<T>(fn: () => Promise<T>, periodMs: number, keepEqual = false): PollState<T> {
  const visible = useDocumentVisible();
  const [state, setState] = useState<PollState<T>>({ data: null, error: null, loading: true });
  const fnRef = useRef(fn);
  fnRef.current = fn;
  const keepEqualRef = useRef(keepEqual);
  keepEqualRef.current = keepEqual;
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!visible) {
      setState((s) => (s.loading ? { ...s, loading: false } : s));
      return;
    }
    const call = () => {
      let promise: Promise<T>;
      try {
        promise = Promise.resolve(fnRef.current());
      } catch (err) {
        promise = Promise.reject(err);
      }
      promise.then(
        (data) => {
          // With `keepEqual`, an answer equal to the last one keeps the last
          // object (and the whole state when nothing else changes), so its
          // readers do not render again.
          if (!mounted.current) return;
          setState((s) => {
            const kept = keepEqualRef.current && sameAnswer(s.data, data) ? s.data : data;
            return kept === s.data && s.error === null && !s.loading ? s : { data: kept, error: null, loading: false };
          });
        },
        (err: unknown) => {
          if (mounted.current) setState((s) => ({ data: s.data, error: errorText(err), loading: false }));
        },
      );
    };
    call();
    const timer = window.setInterval(call, periodMs);
    return () => window.clearInterval(timer);
  }, [visible, periodMs]);

  return state;
}
