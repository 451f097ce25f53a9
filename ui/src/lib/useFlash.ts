import { useCallback, useEffect, useRef, useState } from 'react';

// A flag that turns on when `flash` is called and off `ms` later; a new
// flash restarts the wait. A flash after unmount does nothing.
export function useFlash(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      window.clearTimeout(timer.current);
    };
  }, []);
  const flash = useCallback(() => {
    if (!mounted.current) return;
    window.clearTimeout(timer.current);
    setOn(true);
    timer.current = window.setTimeout(() => setOn(false), ms);
  }, [ms]);
  return [on, flash];
}
