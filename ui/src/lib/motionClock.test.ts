import { describe, expect, it } from 'vitest';
import { LARGE_AREA_PX, MOTION_TICK_MS, advanceMotion, initialMotionState, intervalTicks, startMotionClock } from './motionClock';
import type { DrivenAnimation } from './motionClock';

// A stand-in for a CSS animation: records pauses and every time it was shown.
class FakeAnimation implements DrivenAnimation {
  currentTime: number | null;
  paused = false;
  shown: number[] = [];
  readonly effect: AnimationEffect;
  constructor(start: number, duration: number, iterations = Infinity, readonly area = 100) {
    this.currentTime = start;
    this.effect = { getComputedTiming: () => ({ duration, iterations }) } as unknown as AnimationEffect;
    return new Proxy(this, {
      set(target, key, value) {
        if (key === 'currentTime') target.shown.push(value as number);
        return Reflect.set(target, key, value);
      },
    });
  }
  pause() {
    this.paused = true;
  }
}

const areaOf = (a: FakeAnimation) => a.area;

function run(anims: FakeAnimation[], ticks: number, paused: (tick: number) => boolean = () => false) {
  let state = initialMotionState<FakeAnimation>();
  for (let i = 0; i < ticks; i++) state = advanceMotion(state, anims, MOTION_TICK_MS, paused(i), areaOf);
  return state;
}

describe('motion clock', () => {
  it('picks intervals by period and size, all powers of two ticks', () => {
    const cases: [number, number, number][] = [
      [700, 100, 1], // quick pulse: every tick
      [1600, 100, 2], // small pulse
      [15000, 9, 2], // a particle rising slowly is still small
      [7000, LARGE_AREA_PX + 1, 4], // the stage's sheen
      [18000, 500 * 500, 8], // an aurora blob
      [34000, 1600 * 1000, 16], // the page's glows
      [600000, 1600 * 1000, 32], // capped
    ];
    for (const [duration, area, ticks] of cases) expect(intervalTicks(duration, area), `${duration} ms, ${area} px²`).toBe(ticks);
  });

  it('takes over endless animations at the time they reached and leaves finite ones alone', () => {
    const endless = new FakeAnimation(37, 1600);
    const once = new FakeAnimation(37, 800, 1);
    const state = run([endless, once], 1);
    expect(endless.paused).toBe(true);
    expect(endless.shown).toEqual([]);
    expect(state.driven.get(endless)?.time).toBe(37);
    expect(once.paused).toBe(false);
    expect(state.driven.has(once)).toBe(false);
  });

  it('moves every animation on shared ticks, each on its own interval', () => {
    const quick = new FakeAnimation(0, 700);
    const small = new FakeAnimation(0, 1600);
    const large = new FakeAnimation(0, 7000, Infinity, LARGE_AREA_PX * 2);
    run([quick, small, large], 9);
    // Tick 1 takes them over; ticks 2 to 9 advance them by one tick each.
    // The small one shows on even ticks, the large one on every fourth; all
    // show their own time, which runs on between their showings.
    const t = MOTION_TICK_MS;
    expect(quick.shown).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((n) => n * t));
    expect(small.shown).toEqual([1, 3, 5, 7].map((n) => n * t));
    expect(large.shown).toEqual([3, 7].map((n) => n * t));
  });

  it('stands still while paused and resumes from where it stood', () => {
    const anim = new FakeAnimation(0, 700);
    run([anim], 8, (tick) => tick >= 3 && tick < 6);
    const t = MOTION_TICK_MS;
    // Ticks 0 (take-over), 1, 2 move; 3 to 5 are paused; 6 and 7 go on from 2 t.
    expect(anim.shown).toEqual([t, 2 * t, 3 * t, 4 * t]);
  });

  it('forgets animations that are gone and takes over new ones', () => {
    const first = new FakeAnimation(0, 700);
    let state = run([first], 2);
    const second = new FakeAnimation(500, 700);
    state = advanceMotion(state, [second], MOTION_TICK_MS, false, areaOf);
    expect([...state.driven.keys()]).toEqual([second]);
    expect(second.paused).toBe(true);
  });

  it('keeps ticking when reading the animations fails', () => {
    const timers: (() => void)[] = [];
    let calls = 0;
    startMotionClock({
      now: () => 0,
      animations: () => {
        calls += 1;
        throw new Error('no animation interface');
      },
      paused: () => false,
      areaOf: () => 0,
      setTimer: (cb) => timers.push(cb),
    });
    timers.shift()?.();
    timers.shift()?.();
    expect(calls).toBe(2);
    expect(timers).toHaveLength(1);
  });
});
