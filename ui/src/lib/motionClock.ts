// Decorative motion on one shared clock.
//
// Every endless animation of the sheet (pulses, drifts, sheens, particles)
// would otherwise advance on every frame, each at its own moments, and a
// software renderer repaints every area whose look changed in each frame:
// dozens of repaints a second, each with the full cost of a frame. Instead
// the clock holds every endless animation (paused through the animation
// interface; a held animation at playback rate 0 still costs a frame each in
// WebKit) and moves them together on a grid of 100 ms ticks, in one task per
// tick, so the page repaints at most once per tick. Keyframes, durations,
// delays and easing stay the sheet's.
//
// How often an animation takes a new position depends on its period and its
// size: quick pulses every tick, small things every second tick, large layers
// (the page's glows, the stage's aurora and sheen) about sixteen times per
// period. Every interval is a power of two ticks, so the updates of different
// animations fall on the same ticks. (Spreading them over more ticks, so that
// each repaint covers less, measured worse: in WebKit's software path the cost
// of a frame is mostly its own, not its area.)
//
// While the root carries a motion class (hidden, idle, low frame rate) the
// clock stands still with the sheet's pause, and motion resumes from where it
// stood.

export const MOTION_TICK_MS = 100;
// Above this drawn area (px²) an animation counts as a large layer.
export const LARGE_AREA_PX = 10000;
const QUICK_PERIOD_MS = 1500;
const LARGE_SAMPLES_PER_PERIOD = 16;
const MAX_INTERVAL_TICKS = 32;

export interface DrivenAnimation {
  currentTime: CSSNumberish | null;
  readonly effect: AnimationEffect | null;
  pause(): void;
}

interface Driven {
  time: number;
  every: number;
}

function floorPowerOfTwo(n: number): number {
  let p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

// Ticks between two positions of an animation with period `durationMs` that
// draws over `areaPx` square pixels.
export function intervalTicks(durationMs: number, areaPx: number): number {
  if (durationMs < QUICK_PERIOD_MS) return 1;
  if (areaPx <= LARGE_AREA_PX) return 2;
  const ticks = durationMs / LARGE_SAMPLES_PER_PERIOD / MOTION_TICK_MS;
  return Math.min(MAX_INTERVAL_TICKS, Math.max(2, floorPowerOfTwo(ticks)));
}

export interface MotionState<A> {
  tick: number;
  driven: Map<A, Driven>;
}

export function initialMotionState<A>(): MotionState<A> {
  return { tick: 0, driven: new Map() };
}

// One tick. Takes over animations seen for the first time (keeping the time
// they reached on their own); unless motion is paused, advances every driven
// animation's time by `elapsedMs` and shows it on the ticks of its interval.
// Animations that are gone drop out.
export function advanceMotion<A extends DrivenAnimation>(
  state: MotionState<A>,
  animations: Iterable<A>,
  elapsedMs: number,
  paused: boolean,
  areaOf: (anim: A) => number,
): MotionState<A> {
  const tick = paused ? state.tick : state.tick + 1;
  const driven = new Map<A, Driven>();
  for (const anim of animations) {
    const timing = anim.effect?.getComputedTiming();
    if (!timing || timing.iterations !== Infinity) continue;
    let entry = state.driven.get(anim);
    if (!entry) {
      anim.pause();
      entry = { time: Number(anim.currentTime ?? 0), every: intervalTicks(Number(timing.duration), areaOf(anim)) };
    } else if (!paused) {
      entry = { ...entry, time: entry.time + elapsedMs };
      if (tick % entry.every === 0) anim.currentTime = entry.time;
    }
    driven.set(anim, entry);
  }
  return { tick, driven };
}

export interface MotionClockDeps {
  now: () => number;
  animations: () => Iterable<DrivenAnimation>;
  // The root carries one of the motion classes.
  paused: () => boolean;
  areaOf: (anim: DrivenAnimation) => number;
  setTimer: (cb: () => void, ms: number) => void;
}

// Starts the clock; runs for the life of the page.
export function startMotionClock(deps: MotionClockDeps): void {
  let state = initialMotionState<DrivenAnimation>();
  let last = deps.now();
  const tick = () => {
    const now = deps.now();
    try {
      state = advanceMotion(state, deps.animations(), now - last, deps.paused(), deps.areaOf);
    } catch {
      // A renderer without the animation interface keeps its own motion.
    }
    last = now;
    deps.setTimer(tick, MOTION_TICK_MS);
  };
  deps.setTimer(tick, MOTION_TICK_MS);
}

// The drawn area of an animation's element (for a pseudo-element, that of
// the element that holds it).
export function animationArea(anim: DrivenAnimation): number {
  const target = anim.effect instanceof KeyframeEffect ? anim.effect.target : null;
  if (!target) return 0;
  const box = target.getBoundingClientRect();
  return box.width * box.height;
}
