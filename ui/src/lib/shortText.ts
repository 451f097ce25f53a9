// Error texts from the service can carry a whole reply body (an HTML page,
// say). Shown texts are cut to a readable length, on a character boundary.
export const SHOWN_TEXT_LIMIT = 300;

export function shortText(text: string, limit: number = SHOWN_TEXT_LIMIT): string {
  const chars = Array.from(text);
  return chars.length <= limit ? text : `${chars.slice(0, limit - 1).join('')}…`;
}
