// Boot, in order: demo mode and preview (module `env`), error listeners,
// hidden/idle root classes, frame-rate monitor, then the page.
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { pageEnv } from './lib/env';
import { installErrorListeners } from './lib/errorReports';
import { reportFrontendError, reportUiFps } from './lib/commands';
import { trackWindowState } from './lib/rootClasses';
import { startFpsMonitor } from './lib/fpsMonitor';
import { ErrorBoundary } from './frame/ErrorBoundary';
import { App } from './frame/App';

void pageEnv;
installErrorListeners(window, reportFrontendError);
trackWindowState(document, window);
startFpsMonitor({
  now: () => performance.now(),
  requestFrame: (cb) => window.requestAnimationFrame(cb),
  isVisibleAndFocused: () => !document.hidden && document.hasFocus(),
  setLowClass: (on) => document.documentElement.classList.toggle('vyk-low-fps', on),
  report: reportUiFps,
});

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <ErrorBoundary>
      <App />
    </ErrorBoundary>,
  );
}
