import { useState } from 'react';
import { appendReading, emptyHistory } from '../lib/readings';

// A sparkline history fed with one reading per render; it grows only when
// the reading is valid and differs from the last appended one. The history
// follows the reading in the same render (not in an effect after it), so a
// poll's new value and its sparkline reach the screen in one commit.
export function useReadingHistory(
  reading: number | null | undefined,
  valid: (r: number) => boolean,
  cap: number,
): readonly number[] {
  const [state, setState] = useState(() => ({ reading, history: appendReading(emptyHistory(), reading, valid, cap) }));
  if (Object.is(state.reading, reading)) return state.history.values;
  const next = { reading, history: appendReading(state.history, reading, valid, cap) };
  setState(next);
  return next.history.values;
}
