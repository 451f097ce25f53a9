import { describe, expect, it } from 'vitest';
import {
  LARGE_AREA_PX,
  MOTION_TICK_MS,
  advanceMotion,
  initialMotionState,
  intervalTicks,
  repaintedArea,
  startMotionClock,
} from './motionClock';
import type { Box, DrivenAnimation, Placement } from './motionClock';

const box = (x: number, y: number, width: number, height: number): Box => ({ x, y, width, height });
const NOWHERE = box(0, 0, 0, 0);

// A stand-in for a CSS animation: records pauses and every time it was shown,
// with the tick it was shown on.
class FakeAnimation implements DrivenAnimation {
  currentTime: number | null;
  paused = false;
  shown: number[] = [];
  shownOnTicks: number[] = [];
  static tick = 0;
  readonly effect: AnimationEffect;
  readonly placement: Placement;
  constructor(start: number, duration: number, iterations = Infinity, visible: Box = NOWHERE, area = visible.width * visible.height) {
    this.currentTime = start;
    this.placement = { area, visible };
    this.effect = { getComputedTiming: () => ({ duration, iterations }) } as unknown as AnimationEffect;
    return new Proxy(this, {
      set(target, key, value) {
        if (key === 'currentTime') {
          target.shown.push(value as number);
          target.shownOnTicks.push(FakeAnimation.tick);
        }
        return Reflect.set(target, key, value);
      },
    });
  }
  pause() {
    this.paused = true;
  }
}

const placeOf = (a: FakeAnimation) => a.placement;

function run(anims: FakeAnimation[], ticks: number) {
  let state = initialMotionState<FakeAnimation>();
  for (let i = 0; i < ticks; i++) {
    FakeAnimation.tick = i;
    state = advanceMotion(state, anims, MOTION_TICK_MS, placeOf);
  }
  return state;
}

// The clock itself, on timers fired 50 ms apart for `ticks` ticks; returns
// how often it read the page's animations.
function runClock(anims: FakeAnimation[], ticks: number, paused: (tick: number) => boolean) {
  const timers: (() => void)[] = [];
  let now = 0;
  let reads = 0;
  startMotionClock({
    now: () => now,
    animations: () => {
      reads += 1;
      return anims;
    },
    paused: () => paused(FakeAnimation.tick),
    placeOf: (a) => (a as FakeAnimation).placement,
    setTimer: (cb) => timers.push(cb),
  });
  for (let i = 0; i < ticks; i++) {
    FakeAnimation.tick = i;
    now += MOTION_TICK_MS;
    timers.shift()?.();
  }
  return reads;
}

// The header's three marks and status dot at the top left.
const headerMarks = [box(24, 32, 3, 8), box(29, 27, 3, 13), box(34, 23, 3, 18), box(211, 28, 7, 7)];

describe('motion clock', () => {
  it('picks intervals by period and size, all powers of two ticks', () => {
    const cases: [number, number, number][] = [
      [700, 100, 2], // quick pulse: every 100 ms
      [1600, 100, 4], // small pulse: every 200 ms
      [15000, 9, 4], // a particle rising slowly is still small
      [7000, LARGE_AREA_PX + 1, 8], // the stage's sheen
      [18000, 500 * 500, 16], // an aurora blob
      [34000, 1600 * 1000, 32], // the page's glows
      [600000, 1600 * 1000, 64], // capped
    ];
    for (const [duration, area, ticks] of cases) expect(intervalTicks(duration, area), `${duration} ms, ${area} px²`).toBe(ticks);
  });

  it('models what WebKit repaints for one frame', () => {
    const cases: [string, Box[], number][] = [
      ['nothing visible', [NOWHERE, NOWHERE], 0],
      ['one box', [box(10, 10, 20, 5)], 100],
      ['two boxes far apart: each on its own', [box(0, 0, 10, 10), box(990, 990, 10, 10)], 200],
      ['two boxes filling their bounds: the bounds', [box(0, 0, 10, 10), box(10, 0, 10, 10)], 200],
      ['boxes covering over a quarter of their bounds: the bounds', [box(0, 0, 60, 100), box(90, 0, 10, 100)], 100 * 100],
      ['six small boxes far apart: each on its own', [0, 1, 2, 3, 4, 5].map((i) => box(i * 100, i * 100, 5, 5)), 6 * 25],
      ['eleven small boxes: too many, the bounds', [...Array(11).keys()].map((i) => box(i * 100, i * 100, 5, 5)), 1005 * 1005],
      // Three marks and a dot side by side, overlapping in height, cut into
      // bands make more than 10 rectangles: with a particle far below, the
      // whole box from the header down to it.
      ['the header with a far particle', [...headerMarks, box(1000, 500, 10, 10)], (1010 - 24) * (510 - 23)],
      ['a particle with the one below it, in a column', [box(100, 100, 10, 10), box(100, 110, 10, 10)], 200],
    ];
    for (const [name, boxes, area] of cases) expect(repaintedArea(boxes), name).toBe(area);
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

  it('moves every animation on its own interval, showing the time it has reached', () => {
    const quick = new FakeAnimation(0, 700, Infinity, box(0, 0, 10, 10));
    const small = new FakeAnimation(0, 1600, Infinity, box(0, 20, 10, 10));
    const large = new FakeAnimation(0, 7000, Infinity, box(0, 100, 200, 200));
    run([quick, small, large], 33);
    for (const [anim, every] of [
      [quick, 2],
      [small, 4],
      [large, 8],
    ] as const) {
      expect(anim.shownOnTicks.length).toBe(32 / every);
      anim.shownOnTicks.forEach((tick, i) => {
        if (i > 0) expect(tick - anim.shownOnTicks[i - 1]).toBe(every);
        // Taken over on tick 0, so on tick n it has run n ticks.
        expect(anim.shown[i]).toBe(tick * MOTION_TICK_MS);
      });
    }
  });

  it('keeps far-apart animations off the same ticks, so no frame repaints the space between them', () => {
    // The header's marks; the stage's particles, edge and sheen across a
    // card 400 px further down.
    const header = headerMarks.map((b, i) => new FakeAnimation(0, i < 3 ? 3200 : 2200, Infinity, b));
    const stage = box(25, 396, 1108, 231);
    const particles = [25, 1100, 1066, 1033, 1000, 967].map((x, i) => new FakeAnimation(0, 7000 + i * 1600, Infinity, box(x, 420 + i * 30, 19, 19)));
    const edge = new FakeAnimation(0, 4000, Infinity, box(25, 396, 3, 231));
    const sheen = new FakeAnimation(0, 7000, Infinity, stage);
    const all = [...header, ...particles, edge, sheen];
    run(all, 65);

    let frames = 0;
    for (let tick = 1; tick <= 64; tick++) {
      const moved = all.filter((a) => a.shownOnTicks.includes(tick)).map((a) => a.placement.visible);
      if (moved.length === 0) continue;
      frames += 1;
      // Never more than the stage itself: no frame repaints the box from the
      // header down into the stage.
      expect(repaintedArea(moved), `tick ${tick}`).toBeLessThanOrEqual(stage.width * stage.height);
    }
    expect(frames).toBeGreaterThan(0);
    // The sheen's ticks repaint the stage anyway; the particles' ticks
    // without it repaint only the particles.
    const particleTicks = particles.flatMap((p) => p.shownOnTicks).filter((t) => !sheen.shownOnTicks.includes(t));
    for (const tick of particleTicks) {
      const moved = all.filter((a) => a.shownOnTicks.includes(tick)).map((a) => a.placement.visible);
      expect(repaintedArea(moved), `tick ${tick}`).toBeLessThan(LARGE_AREA_PX);
    }
  });

  it('stands still while paused, reading no animation, and resumes from where it stood', () => {
    const anim = new FakeAnimation(0, 700);
    const reads = runClock([anim], 14, (tick) => tick >= 5 && tick < 10);
    expect(reads).toBe(9);
    const t = MOTION_TICK_MS;
    // Tick 0 takes it over; it moves every second tick of the clock, whose
    // count stands still with it while paused (5 to 9), and goes on from the
    // 4 t it had reached.
    expect(anim.shown).toEqual([t, 3 * t, 5 * t, 7 * t]);
    expect(anim.shownOnTicks).toEqual([1, 3, 10, 12]);
  });

  it('forgets animations that are gone and takes over new ones', () => {
    const first = new FakeAnimation(0, 700);
    let state = run([first], 2);
    const second = new FakeAnimation(500, 700);
    state = advanceMotion(state, [second], MOTION_TICK_MS, placeOf);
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
      placeOf: () => ({ area: 0, visible: NOWHERE }),
      setTimer: (cb) => timers.push(cb),
    });
    timers.shift()?.();
    timers.shift()?.();
    expect(calls).toBe(2);
    expect(timers).toHaveLength(1);
  });
});
