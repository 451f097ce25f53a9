import { useEffect, useState } from 'react';
import { appendReading, emptyHistory } from '../lib/readings';

// A sparkline history fed with one reading per render; it grows only when
// the reading is valid and differs from the last appended one.
export function useReadingHistory(
  reading: number | null | undefined,
  valid: (r: number) => boolean,
  cap: number,
): readonly number[] {
  const [history, setHistory] = useState(emptyHistory);
  useEffect(() => {
    setHistory((h) => appendReading(h, reading, valid, cap));
    // `valid` and `cap` are fixed per owner.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reading]);
  return history.values;
}
