// Short in-memory histories of live readings (sparklines).

export interface ReadingHistory {
  values: number[];
  // The last appended reading, kept apart so invalid readings in between
  // do not break the "differs from the last appended" rule.
  last: number | null;
}

export const emptyHistory = (): ReadingHistory => ({ values: [], last: null });

// Appends `reading` when valid and different from the last appended one;
// drops the oldest beyond `cap`. Returns the same object when unchanged.
export function appendReading(
  history: ReadingHistory,
  reading: number | null | undefined,
  valid: (r: number) => boolean,
  cap: number,
): ReadingHistory {
  if (typeof reading !== 'number' || !valid(reading)) return history;
  if (history.last !== null && history.last === reading) return history;
  const values = [...history.values, reading];
  if (values.length > cap) values.splice(0, values.length - cap);
  return { values, last: reading };
}

export const finiteNonNegative = (r: number) => Number.isFinite(r) && r >= 0;
export const present = (r: number) => !Number.isNaN(r);
