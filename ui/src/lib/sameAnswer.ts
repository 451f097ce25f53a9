// Whether two command answers carry the same JSON value. Polls keep their
// previous answer object when a new one says the same, so components that
// read it do not render again and the page redraws only what changed.
export function sameAnswer(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  return JSON.stringify(a) === JSON.stringify(b);
}
