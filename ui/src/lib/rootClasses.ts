// The root element's motion classes for a hidden or unfocused window.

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
