// Writes text to the system clipboard. WebKit accepts a write only while the
// user's press is still being handled, and an await ends that: text that is
// still on its way is therefore handed over at once as a pending clipboard
// item, so the write starts inside the press and completes when the text
// arrives.
export function copyText(text: string | Promise<string>): Promise<void> {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (!clipboard) return Promise.reject(new Error('the clipboard is not available'));
  if (typeof text === 'string') return clipboard.writeText(text);
  if (typeof ClipboardItem === 'function' && typeof clipboard.write === 'function') {
    const blob = text.then((value) => new Blob([value], { type: 'text/plain' }));
    blob.catch(() => {}); // the caller hears of a failed text through its own promise
    return clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
  }
  return text.then((value) => clipboard.writeText(value));
}
