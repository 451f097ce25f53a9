// The root element's motion classes for a hidden or unfocused window.

// Any of these on the root element pauses the page's motion.
export const MOTION_PAUSE_CLASSES = ['vyk-window-hidden', 'vyk-window-idle', 'vyk-low-fps'] as const;

export function motionPaused(doc: Document): boolean {
  return MOTION_PAUSE_CLASSES.some((c) => doc.documentElement.classList.contains(c));
}

export function trackWindowState(doc: Document, win: Window): void {
  const root = doc.documentElement;
  const syncHidden = () => root.classList.toggle('vyk-window-hidden', doc.hidden);
  const syncIdle = () => root.classList.toggle('vyk-window-idle', !doc.hasFocus());
  syncHidden();
  doc.addEventListener('visibilitychange', syncHidden);
  syncIdle();
  win.addEventListener('focus', syncIdle);
  win.addEventListener('blur', syncIdle);
}
