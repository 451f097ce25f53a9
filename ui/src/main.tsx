// Boot, in order: demo mode and preview (module `env`), error listeners,
// hidden/idle root classes, frame-rate monitor, the clock of the decorative
// motion, then the page.
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { pageEnv } from './lib/env';
import { installErrorListeners } from './lib/errorReports';
import { reportFrontendError, reportUiFps } from './lib/commands';
import { motionPaused, trackWindowState } from './lib/rootClasses';
import { startFpsMonitor } from './lib/fpsMonitor';
import { animationPlacement, startMotionClock } from './lib/motionClock';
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
if (typeof document.getAnimations === 'function') {
  startMotionClock({
    now: () => performance.now(),
    animations: () => document.getAnimations(),
    paused: () => motionPaused(document),
    placeOf: (anim) => animationPlacement(anim, window.innerWidth, window.innerHeight),
    setTimer: (cb, ms) => window.setTimeout(cb, ms),
  });
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <ErrorBoundary>
      <App />
    </ErrorBoundary>,
  );
}
