import { describe, expect, it, vi } from 'vitest';
import { initialFpsState, onFrame, roundToTenth, startFpsMonitor } from './fpsMonitor';

// Runs one 2-second window at `fps` frames per second (frame times are
// whole milliseconds from `start`), returning the last frame's outcome.
function runWindow(state: ReturnType<typeof initialFpsState>, start: number, fps: number, judged = true) {
  const frames = Math.round(fps * 2);
  let out = onFrame(state, start + 2000 / frames, judged);
  for (let i = 2; i <= frames; i++) out = onFrame(state, start + (i * 2000) / frames, judged);
  return out;
}

function windows(rates: number[], judged = true) {
  const state = initialFpsState(0);
  let t = 0;
  const outcomes = rates.map((r) => {
    const out = runWindow(state, t, r, judged);
    t += 2000;
    return out;
  });
  return { state, outcomes };
}

describe('frame-rate monitor', () => {
  it('rate = frames x 1000 / elapsed over a window of at least 2 s', () => {
    const state = initialFpsState(0);
    for (let i = 1; i <= 119; i++) expect(onFrame(state, (i * 2000) / 120, true).windowFps).toBeNull();
    const out = onFrame(state, 2000, true);
    expect(out.windowFps).toBeCloseTo(60, 5);
    expect(state.frames).toBe(0);
    expect(state.windowStart).toBe(2000);
  });

  it('35, 45, 35, 50, 35 switch low mode on at the fifth window', () => {
    const { outcomes, state } = windows([35, 45, 35, 50, 35]);
    expect(outcomes.map((o) => o.lowModeChanged)).toEqual([false, false, false, false, true]);
    expect(state.lowMode).toBe(true);
  });

  it('exactly 40 is not low; exactly 55 is good', () => {
    const low = windows([40, 40, 40]);
    expect(low.state.lowCount).toBe(0);
    const good = windows([55]);
    expect(good.state.goodCount).toBe(1);
  });

  it('five good windows switch it off, middle-band windows in between count for nothing', () => {
    const { state, outcomes } = windows([30, 30, 30, 60, 45, 60, 50, 60, 60, 60]);
    expect(outcomes[2].lowModeChanged).toBe(true);
    expect(outcomes.slice(3, 9).every((o) => !o.lowModeChanged)).toBe(true);
    expect(outcomes[9].lowModeChanged).toBe(true);
    expect(state.lowMode).toBe(false);
  });

  it('after each relapse the good streak needed to leave low mode doubles', () => {
    // A renderer that only keeps up while motion is paused: 60 fps in low
    // mode, 30 fps out of it.
    const state = initialFpsState(0);
    const stays: number[] = [];
    let goodWindowsInLow = 0;
    for (let w = 0; w < 200; w++) {
      const paused = state.lowMode;
      const out = runWindow(state, w * 2000, paused ? 60 : 30);
      if (paused) goodWindowsInLow += 1;
      if (paused && out.lowModeChanged) {
        stays.push(goodWindowsInLow);
        goodWindowsInLow = 0;
      }
    }
    expect(stays).toEqual([5, 10, 20, 40, 80]);
    expect(state.goodWindowsToLeave).toBe(160);
  });

  it('a low-mode stay interrupted by a low window restarts the same streak, not a doubled one', () => {
    const { state, outcomes } = windows([30, 30, 30, 60, 60, 60, 60, 30, 60, 60, 60, 60, 60]);
    expect(outcomes.map((o) => o.lowModeChanged).lastIndexOf(true)).toBe(12);
    expect(state.lowMode).toBe(false);
    expect(state.goodWindowsToLeave).toBe(10);
  });

  it('a window of an unfocused or hidden page changes nothing and sends nothing', () => {
    const state = initialFpsState(0);
    let out;
    for (let w = 0; w < 20; w++) out = runWindow(state, w * 2000, 20, false);
    expect(state.lowCount).toBe(0);
    expect(state.lowMode).toBe(false);
    expect(out!.report).toBeNull();
    expect(state.lastReport).toBe(0);
  });

  it('reports only after more than 30 s, then at most every 30 s, rounded to one decimal', () => {
    const state = initialFpsState(0);
    const reports: number[] = [];
    for (let w = 0; w < 32; w++) {
      const out = runWindow(state, w * 2000, 60, true);
      if (out.report) reports.push(w);
    }
    // The window ending at 32 s is the first past 30 s (none at exactly 30 s);
    // the next comes with the window ending at 64 s.
    expect(reports).toEqual([15, 31]);
    expect(roundToTenth(59.94)).toBe(59.9);
    expect(roundToTenth(59.96)).toBe(60);
  });

  it('the running monitor toggles the class and swallows a failed report', async () => {
    let now = 0;
    let frame: ((t: number) => void) | null = null;
    const setLowClass = vi.fn();
    const report = vi.fn(() => Promise.reject(new Error('no bridge')));
    startFpsMonitor({
      now: () => now,
      requestFrame: (cb) => (frame = cb),
      isVisibleAndFocused: () => true,
      setLowClass,
      report,
    });
    // 20 fps for 40 s.
    for (let i = 0; i < 800; i++) {
      now += 50;
      frame!(now);
    }
    await Promise.resolve();
    expect(setLowClass).toHaveBeenCalledWith(true);
    expect(report).toHaveBeenCalledTimes(1);
    expect(report).toHaveBeenCalledWith(20, true);
  });
});
