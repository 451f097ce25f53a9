// Frame-rate monitor: counts animation frames in windows of at least 2 s,
// judges a window only while the document is visible and focused, switches
// low mode on after 3 low windows (< 40 fps) and off after 5 good ones
// (>= 55 fps), and reports the rate at most once per 30 s.
//
// A page whose rate is only good while motion is paused would otherwise flap:
// pause, recover, resume, drop again, forever. So every time low mode is left,
// the streak of good windows needed to leave it the next time doubles; a slow
// renderer settles in low mode after a few relapses and stays there.

export const WINDOW_MS = 2000;
export const LOW_FPS = 40;
export const GOOD_FPS = 55;
export const LOW_WINDOWS_ON = 3;
export const GOOD_WINDOWS_OFF = 5;
export const REPORT_EVERY_MS = 30000;

export interface FpsState {
  frames: number;
  windowStart: number;
  lowCount: number;
  goodCount: number;
  lowMode: boolean;
  // Good windows in a row needed to leave low mode: 5, doubled after each exit.
  goodWindowsToLeave: number;
  lastReport: number;
}

export interface FrameOutcome {
  // The finished window's rate, when this frame closed a window.
  windowFps: number | null;
  // Set when low mode changed with this frame.
  lowModeChanged: boolean;
  // A report to send: fps rounded to one decimal.
  report: { fps: number; lowMode: boolean } | null;
}

export function initialFpsState(now: number): FpsState {
  return { frames: 0, windowStart: now, lowCount: 0, goodCount: 0, lowMode: false, goodWindowsToLeave: GOOD_WINDOWS_OFF, lastReport: 0 };
}

export function roundToTenth(value: number): number {
  return Number(value.toFixed(1));
}

// One animation frame at page-clock time `now`. Mutates `state`.
export function onFrame(state: FpsState, now: number, visibleAndFocused: boolean): FrameOutcome {
  const outcome: FrameOutcome = { windowFps: null, lowModeChanged: false, report: null };
  state.frames += 1;
  const elapsed = now - state.windowStart;
  if (elapsed < WINDOW_MS) return outcome;

  const fps = (state.frames * 1000) / elapsed;
  state.frames = 0;
  state.windowStart = now;
  outcome.windowFps = fps;
  if (!visibleAndFocused) return outcome;

  if (fps < LOW_FPS) {
    state.lowCount += 1;
    state.goodCount = 0;
  } else if (fps >= GOOD_FPS) {
    state.goodCount += 1;
    state.lowCount = 0;
  }
  if (!state.lowMode && state.lowCount >= LOW_WINDOWS_ON) {
    state.lowMode = true;
    outcome.lowModeChanged = true;
  } else if (state.lowMode && state.goodCount >= state.goodWindowsToLeave) {
    state.lowMode = false;
    state.goodWindowsToLeave *= 2;
    outcome.lowModeChanged = true;
  }
  if (now - state.lastReport > REPORT_EVERY_MS) {
    state.lastReport = now;
    outcome.report = { fps: roundToTenth(fps), lowMode: state.lowMode };
  }
  return outcome;
}

export interface FpsMonitorDeps {
  now: () => number;
  requestFrame: (cb: (t: number) => void) => void;
  isVisibleAndFocused: () => boolean;
  setLowClass: (on: boolean) => void;
  report: (fps: number, lowMode: boolean) => Promise<unknown>;
  onWindow?: (fps: number, state: Readonly<FpsState>) => void;
}

// Starts the monitor; runs for the life of the page.
export function startFpsMonitor(deps: FpsMonitorDeps): FpsState {
  const state = initialFpsState(deps.now());
  const tick = () => {
    const outcome = onFrame(state, deps.now(), deps.isVisibleAndFocused());
    if (outcome.lowModeChanged) deps.setLowClass(state.lowMode);
    if (outcome.windowFps !== null && deps.onWindow) deps.onWindow(outcome.windowFps, state);
    if (outcome.report) {
      deps.report(outcome.report.fps, outcome.report.lowMode).catch(() => {});
    }
    deps.requestFrame(tick);
  };
  deps.requestFrame(tick);
  return state;
}
